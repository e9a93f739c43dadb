#pragma once
// Text rules shared by the wire codec, the DNS-SD service name, reactions and the views.
//
// Every text is UTF-8 in a std::string. "Character" means an extended grapheme cluster (what a
// reader sees as one letter or one emoji); "scalar" means one Unicode code point. Grapheme
// boundaries and the emoji properties come from ICU. All functions are pure and thread-safe
// (each thread keeps its own ICU break iterator); none throws, including on invalid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/uuid.h"

namespace velvane::protocol {

// DNS-SD service names and display names are kept below this many UTF-8 bytes.
inline constexpr std::size_t kServiceNameByteLimit = 64;
// An emoji field carries at most this many UTF-8 bytes.
inline constexpr std::size_t kEmojiByteLimit = 32;

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). The empty string is valid.
[[nodiscard]] bool isValidUtf8(std::string_view bytes) noexcept;

// The text's bytes cut to at most n, then shortened from the end until they are valid UTF-8:
// the result never ends inside a scalar (it can split a character of several scalars).
[[nodiscard]] std::string utf8Truncated(std::string_view text, std::size_t n);

// The first n UTF-8 bytes, a plain byte cut that may split a scalar.
[[nodiscard]] std::string utf8Prefix(std::string_view text, std::size_t n);

// The first n characters, and the text after its first n characters.
[[nodiscard]] std::string characterPrefix(std::string_view text, std::size_t n);
[[nodiscard]] std::string dropCharacters(std::string_view text, std::size_t n);
// The number of characters.
[[nodiscard]] std::size_t characterCount(std::string_view text);

// The text without white space and line breaks at either end (space separators, U+0009 to
// U+000D, U+0085, U+2028, U+2029).
[[nodiscard]] std::string trimmedWhitespaceAndNewlines(std::string_view text);

// Full Unicode lower-casing in the root locale.
[[nodiscard]] std::string lowercased(std::string_view text);

// True when the two texts are equal once case and diacritics are ignored.
[[nodiscard]] bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

// The name shortened by whole characters until its UTF-8 form is under 64 bytes. A single
// character of 64 bytes or more is returned unchanged.
[[nodiscard]] std::string clampedServiceName(std::string_view name);

// A service name whose lower-case form is not among the lower-case taken names: the desired
// name, else the desired name with " (2)" to " (32)", else with a blank and the first 8 hex
// digits of the session id, else with a blank and the session id's whole upper-case text.
// Every candidate is shortened by clampedServiceName, so a long name loses its suffix first.
[[nodiscard]] std::string uniqueServiceName(std::string_view desired,
                                            const std::vector<std::string>& takenNames,
                                            const Uuid& sessionID);

// True when the trimmed advertised name is not empty, differs from the trimmed desired name
// ignoring case and diacritics, and ends in " (digits)". Warns that another host may be
// running under the same name.
[[nodiscard]] bool looksRenamedWithSuffix(std::string_view advertised, std::string_view desired);

// Whether the text's first character is an emoji: it holds U+2665 or U+2764; or a scalar
// with Emoji_Presentation; or one with Emoji_Modifier or Emoji_Modifier_Base; or a
// Join_Control scalar together with an Emoji scalar; or U+FE0F together with an Emoji
// scalar; or two or more regional indicators (a flag). False for empty or invalid text.
[[nodiscard]] bool isEmojiCharacter(std::string_view text);

// The reaction emoji rule: the trimmed text when it is not empty, holds no U+FFFC or U+FFFD,
// is at most 32 UTF-8 bytes, is exactly one character and passes isEmojiCharacter; else
// nothing. Invalid UTF-8 gives nothing.
[[nodiscard]] std::optional<std::string> sanitizedEmoji(std::string_view text);

}  // namespace velvane::protocol
