#pragma once
// Text that came from a peer (a guest's or DJ's name, an app version, a headphone route) is
// written into log lines through escapedForLog, so it can never end a line early or forge
// one: every control character becomes a visible escape and a backslash is doubled, which
// keeps the escaping unambiguous. Everything else, including non-ASCII text, passes unchanged.
// Pure; safe on any thread.

#include <string>
#include <string_view>

namespace velvane::diagnostics {

// C0 controls and DEL as \n, \r, \t or \xNN; the C1 controls (U+0080 to U+009F) and the line
// and paragraph separators (U+2028, U+2029) as \uNNNN; "\" as "\\". Bytes that are not valid
// UTF-8 are kept as they are: they cannot break a line.
[[nodiscard]] std::string escapedForLog(std::string_view text);

}  // namespace velvane::diagnostics
