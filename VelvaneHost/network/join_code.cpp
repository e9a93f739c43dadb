/*
 * Packs the port and last octet of a private IPv4 address into six typed characters, and unpacks
 * them again. Encoding goes through parseIPv4Octets, which also enforces the private ranges, then
 * cuts the bits into 5-bit values and adds checkValue. Decoding normalises the text first and then
 * undoes the same bit layout, so joinCode and decodeJoinCode must stay in step. joinPayload skips
 * the packing and writes the whole address as text. No state is kept between calls.
 */
#include "network/join_code.h"

#include "network/network_link.h"

#include <vector>

namespace velvane::network {
namespace {

// The range test inside the loop stops a long run of digits before value can overflow. Leading
// zeros pass, so "007" gives 7; a second "+" fails the digit test.
std::optional<std::uint8_t> parseOctetPiece(std::string_view piece) noexcept {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

int alphabetValue(char c) noexcept {
    const auto pos = joinCodeAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// For port 8080 and last octet 23 the sum is 8080 + 31 + 23 = 8134, whose low five bits are 6.
unsigned checkValue(std::uint16_t port, std::uint8_t last) noexcept {
    return (static_cast<unsigned>(port) + (static_cast<unsigned>(port) >> 8) + last) & 31U;
}

// The text cut into its UTF-8 scalars, so lengths count characters rather than bytes.
std::vector<std::string_view> scalars(std::string_view text) {
    // The pieces are views into text, so the caller's string must outlive them.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t n = 1;
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

bool isPrivateIPv4(std::string_view text) {
    const auto value = parseIPv4(text);
    if (!value) return false;
    const std::uint32_t a = *value;
    const std::uint32_t first = a >> 24;
    const std::uint32_t firstTwo = a >> 16;
    // The 20-bit shift keeps the top 12 bits: 172.31.x.x gives 0xAC1 and matches, 172.32.x.x gives
    // 0xAC2 and does not.
    return first == 10 || first == 127 || (a >> 20) == 0xAC1 || firstTwo == 0xC0A8 || firstTwo == 0xA9FE;
}

std::optional<std::array<std::uint8_t, 4>> parseIPv4Octets(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    std::size_t pieces = 0;
    std::size_t parsed = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const auto piece = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (piece.empty()) continue;
        ++pieces;
        if (pieces > 4) return std::nullopt;
        // A malformed piece is counted but not stored, so the two counters differ and the test
        // after the loop refuses the text.
        if (auto octet = parseOctetPiece(piece)) octets[parsed++] = *octet;
    }
    if (pieces != 4 || parsed != 4) return std::nullopt;
    if (!isPrivateIPv4(text)) return std::nullopt;
    return octets;
}

std::optional<std::string> joinCode(std::string_view ipv4, std::uint16_t port) {
    const auto octets = parseIPv4Octets(ipv4);
    if (!octets || port == 0) return std::nullopt;
    const unsigned p = port;
    const unsigned last = (*octets)[3];
    // Port 8080 and last octet 23 give 16, 28, 7, 14, 1, 6, hence "GW7E16". Each value stays below
    // 32, which keeps the alphabet index in range.
    const unsigned values[6] = {
        p & 31U,
        (p >> 5) & 31U,
        (p >> 10) & 31U,
        ((last << 1) | (p >> 15)) & 31U,
        last >> 4,
        checkValue(port, static_cast<std::uint8_t>(last)),
    };
    std::string code;
    code.reserve(6);
    for (unsigned v : values) code.push_back(joinCodeAlphabet[v]);
    return code;
}

std::optional<std::string> joinPayload(std::string_view ipv4, std::uint16_t port) {
    const auto value = parseIPv4(ipv4);
    if (!value || !isPrivateIPv4(ipv4) || port == 0) return std::nullopt;
    return "velvane://" + formatIPv4(*value) + ":" + std::to_string(port);
}

JoinCodeDecoded decodeJoinCode(std::string_view code) {
    const std::string normal = normalizeJoinCode(code);
    // The size is in bytes, so a six-character text holding a non-ASCII letter also ends here.
    if (normal.size() != 6) return {std::nullopt, JoinCodeError::wrongLength};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = alphabetValue(normal[static_cast<std::size_t>(i)]);
        if (v[i] < 0) return {std::nullopt, JoinCodeError::badCharacter};
    }
    // A value of 16 or more would set bit 8 after the shift by 4, and the cast to eight bits would
    // silently drop it.
    if (v[4] > 15) return {std::nullopt, JoinCodeError::badOctetDigit};
    // "GW7E16" gives 16 + (28 << 5) + (7 << 10) = 8080, then 7 + (1 << 4) = 23 for the octet.
    const auto port = static_cast<std::uint16_t>(v[0] | (v[1] << 5) | (v[2] << 10) | ((v[3] & 1) << 15));
    const auto last = static_cast<std::uint8_t>((v[3] >> 1) | (v[4] << 4));
    if (checkValue(port, last) != static_cast<unsigned>(v[5])) {
        return {std::nullopt, JoinCodeError::checkMismatch};
    }
    if (port == 0) return {std::nullopt, JoinCodeError::zeroPort};
    return {JoinCodeTarget{port, last}, std::nullopt};
}

std::string normalizeJoinCode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Upper-casing comes before the switch so that "l", "i", "o" and "u" meet the same cases
        // as their capitals.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        switch (c) {
            case 'I':
            case 'L': out.push_back('1'); break;
            case 'O': out.push_back('0'); break;
            case 'U':
            case '-':
            case ' ':
            case '\t':
            case '\n': break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string formatJoinCode(std::string_view text) {
    const std::string normal = normalizeJoinCode(text);
    const auto chars = scalars(normal);
    std::size_t half = 0;
    // The hyphens are already gone here, so formatting a formatted code gives the same text again.
    if (chars.size() == 6) half = 3;
    else if (chars.size() == 10) half = 5;
    else return normal;
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == half) out.push_back('-');
        out.append(chars[i]);
    }
    return out;
}

}  // namespace velvane::network
