#pragma once
// QR codes of the join panel: the modules of a text, encoded with libqrencode at error
// correction level M in 8-bit mode from the text's UTF-8 bytes, and a small cache so that a
// panel drawn again (each keystroke of the party's name redraws the setup preview) shows the
// same code without encoding it again.
//
// encodeQrCode is pure and safe on any thread. QrCodeCache belongs to one thread (the GUI
// thread in the window); it is not locked.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::panels {

// A square of width × width modules, without a quiet zone.
struct QrCode {
    int width = 0;
    std::vector<std::uint8_t> modules;  // row by row, 1 for a dark module

    [[nodiscard]] bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * width + x)] != 0; }
    friend bool operator==(const QrCode&, const QrCode&) = default;
};

// The smallest code that holds the bytes of `text` at level M; none when the text is empty or
// longer than the largest code holds (2331 bytes), or the encoder fails.
[[nodiscard]] std::optional<QrCode> encodeQrCode(std::string_view text);

// The module of a code that lands on pixel `pixel` of a square `sidePixels` wide: the code is
// scaled by sidePixels ÷ width (not rounded) and sampled at the pixel's centre, so the modules
// stay sharp and the whole code fills the square.
[[nodiscard]] int qrModuleAt(int pixel, int sidePixels, int width) noexcept;

// The codes of the last few texts, newest first. A text that cannot be encoded is remembered
// too (as none), so it is not tried again on every redraw.
class QrCodeCache {
public:
    static constexpr std::size_t kDefaultCapacity = 16;
    explicit QrCodeCache(std::size_t capacity = kDefaultCapacity);

    // The code of `text`, encoding it only when it is not cached; null when it cannot be encoded.
    [[nodiscard]] std::shared_ptr<const QrCode> code(std::string_view text);
    // How many texts were encoded so far (cache misses).
    [[nodiscard]] std::uint64_t encodeCount() const noexcept { return encodes_; }

private:
    struct Entry {
        std::string text;
        std::shared_ptr<const QrCode> code;
    };
    std::size_t capacity_;
    std::list<Entry> entries_;  // newest first
    std::uint64_t encodes_ = 0;
};

}  // namespace velvane::panels
