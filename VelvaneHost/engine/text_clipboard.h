#pragma once
// The clipboard as the engine sees it. The window implements it over the desktop's clipboard;
// tests use a fake. The engine calls it on its main queue only.

#include <string>

namespace velvane::engine {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Clears the clipboard, then puts this one plain-text string on it. Main queue.
    virtual void setText(const std::string& text) = 0;
};

}  // namespace velvane::engine
