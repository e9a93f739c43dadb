#pragma once
// Text from the engines and from guests, made safe to draw: plain functions, no toolkit, safe
// on any thread. The window draws these texts as plain text (never rich text) and gives the
// same text to assistive technology as the item's name.
//
// Guest and DJ names come from other people's phones and computers: they may carry control
// characters, bidirectional overrides or markup. Control characters never reach the screen,
// and a name's direction never leaks into the text around it.

#include <string>
#include <string_view>

namespace velvane::viewmodel {

// U+FFFD REPLACEMENT CHARACTER, as UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The text with every control character (C0 U+0000…U+001F, DEL U+007F, C1 U+0080…U+009F) and
// every byte that is not part of well-formed UTF-8 replaced by U+FFFD; everything else is kept
// as it is (markup such as "<b>" stays literal text).
[[nodiscard]] std::string displayText(std::string_view utf8);

// The same, line by line: line feeds are kept, every other control character is replaced.
[[nodiscard]] std::string displayLines(std::string_view utf8);

// A name for use inside other text: displayText of the name between FIRST STRONG ISOLATE
// (U+2068) and POP DIRECTIONAL ISOLATE (U+2069), so a right-to-left name or an override inside
// it (U+202E) cannot reorder what follows. Isolates the name opens itself are closed before the
// final U+2069, and a U+2069 that closes nothing inside the name becomes U+FFFD, so the name
// can neither end the isolate early nor leave one open.
[[nodiscard]] std::string displayName(std::string_view utf8);

}  // namespace velvane::viewmodel
