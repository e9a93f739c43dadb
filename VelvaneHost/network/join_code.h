#pragma once
// The join code and the QR text with which a guest whose phone does not see the party on
// DNS-SD joins it.
//
// A join code is six characters of joinCodeAlphabet, 5 bits each:
//   1..3  port bits 0-4, 5-9, 10-14
//   4     port bit 15 (bit 0) and bits 0-3 of the address's last octet (bits 1-4)
//   5     bits 4-7 of the last octet (so always "0".."F")
//   6     check value (port + (port >> 8) + last) & 31
// The first three octets are not carried: the phone completes them from its own network.
// The phone app decodes this layout, so it must not change.
//
// The check value catches every change of characters 1 and 6 and of the octet bits in
// character 4, but not every change of characters 2, 3 and 5 or of the port's top bit: it is
// a typing aid, not an integrity guarantee.
//
// All functions are pure and safe on any thread. Malformed or public addresses and port 0
// give no value; nothing is logged.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::network {

// Character k stands for the 5-bit value k: the digits, then the letters without I, L, O, U.
inline constexpr std::string_view joinCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// 10.0.0.0/8, 127.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or 169.254.0.0/16, read with
// parseIPv4 (network_link.h). False for text that does not parse.
[[nodiscard]] bool isPrivateIPv4(std::string_view text);

// The four octets of a private address, in text order. Splits at "." ignoring empty pieces;
// each piece is decimal 0 to 255 with an optional leading "+". None unless exactly four
// octets result and isPrivateIPv4 holds.
[[nodiscard]] std::optional<std::array<std::uint8_t, 4>> parseIPv4Octets(std::string_view text);

// The six-character code for a private address and a non-zero port.
[[nodiscard]] std::optional<std::string> joinCode(std::string_view ipv4, std::uint16_t port);

// "velvane://" + address + ":" + port, for a private address and a non-zero port. The
// address is written as its canonical dotted quad (the text as given, for every address
// already in that form), so white space or an "::ffff:" prefix never reach the phone.
[[nodiscard]] std::optional<std::string> joinPayload(std::string_view ipv4, std::uint16_t port);

// What a join code carries.
struct JoinCodeTarget {
    std::uint16_t port = 0;
    std::uint8_t lastOctet = 0;
    friend bool operator==(const JoinCodeTarget&, const JoinCodeTarget&) = default;
};

enum class JoinCodeError {
    wrongLength,     // not six characters after normalising
    badCharacter,    // a character outside the alphabet
    badOctetDigit,   // the fifth character is above "F"
    checkMismatch,   // the check character does not match the other five
    zeroPort,        // decodes to port 0, which no party listens on
};

// Reads a code back (after normalizeJoinCode), for tools and tests; the host itself never
// needs it.
struct JoinCodeDecoded {
    std::optional<JoinCodeTarget> target;
    std::optional<JoinCodeError> error;
};
[[nodiscard]] JoinCodeDecoded decodeJoinCode(std::string_view code);

// Upper-cases, turns "I" and "L" into "1" and "O" into "0", and drops "U", "-", blanks, tabs
// and newlines. Nothing else is checked.
[[nodiscard]] std::string normalizeJoinCode(std::string_view text);

// The normalised code with a hyphen after its first half when it has 6 or 10 characters
// ("HSN-F1W"); any other length unchanged.
[[nodiscard]] std::string formatJoinCode(std::string_view text);

}  // namespace velvane::network
