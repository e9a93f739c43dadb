#pragma once
// Text of file tags as UTF-8. Tag formats of the 8-bit era (ID3v1, WAV RIFF INFO, AIFF NAME)
// store bytes without saying their encoding, and the decoder hands them on as they are; in
// practice they hold Windows-1252 (Latin-1 with printable characters in 0x80-0x9F). Text
// that is already valid UTF-8 is kept; anything else is read as Windows-1252, so that
// "Caf\xE9" reaches guests as "Café" instead of being cut at the first invalid byte.
//
// Newer rippers write UTF-8 into those fields, and a fixed-size field (ID3v1's 30 bytes) cuts
// it wherever the limit falls, possibly inside a character. Text that is valid UTF-8 up to a
// cut final sequence (a lead byte and fewer continuation bytes than it needs) is that UTF-8
// without the cut, when the text shows itself as UTF-8: the cut sequence has a continuation
// byte, or a character before it is not ASCII. A lone final lead byte after ASCII text is
// Windows-1252 ("Caf\xE9" is "Café", not "Caf").
//
// Stateless; any thread.

#include <string>
#include <string_view>

namespace velvane::audio {

[[nodiscard]] std::string tagTextAsUtf8(std::string_view bytes);

// Every byte as its Windows-1252 character, as UTF-8. The five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same value.
[[nodiscard]] std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace velvane::audio
