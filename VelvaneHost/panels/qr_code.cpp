/*
 * Turns text into a square of modules, maps pixels onto those modules, and keeps recent results in
 * a list ordered by last use. A lookup moves its entry to the front, so the entry dropped from the
 * back is the one unused for longest.
 */
#include "panels/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <limits>

namespace velvane::panels {

std::optional<QrCode> encodeQrCode(std::string_view text) {
    // The encoder takes the length as an int, so a longer text must be refused before the cast.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // 8-bit mode over the bytes as they are (the encoder also takes NUL bytes this way); version
    // 0 lets it pick the smallest version that fits.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!encoded || encoded->width <= 0) return std::nullopt;
    QrCode code;
    code.width = encoded->width;
    const std::size_t count = static_cast<std::size_t>(code.width) * static_cast<std::size_t>(code.width);
    code.modules.resize(count);
    // Only the lowest bit of a libqrencode byte says dark or light; the others describe the
    // module's role.
    for (std::size_t i = 0; i < count; ++i) code.modules[i] = encoded->data[i] & 1u;
    return code;
}

int qrModuleAt(int pixel, int sidePixels, int width) noexcept {
    if (sidePixels <= 0 || width <= 0) return 0;
    // 25 modules over 100 pixels: pixel 3 gives 0.875, module 0; pixel 4 gives 1.125, module 1.
    const double module = (static_cast<double>(pixel) + 0.5) * width / sidePixels;
    return std::clamp(static_cast<int>(module), 0, width - 1);
}

QrCodeCache::QrCodeCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::shared_ptr<const QrCode> QrCodeCache::code(std::string_view text) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.text == text; });
    if (found != entries_.end()) {
        entries_.splice(entries_.begin(), entries_, found);
        return entries_.front().code;
    }
    // Counted before encoding, so failed attempts count too.
    ++encodes_;
    std::shared_ptr<const QrCode> code;
    if (auto encoded = encodeQrCode(text)) code = std::make_shared<const QrCode>(std::move(*encoded));
    entries_.push_front(Entry{std::string(text), code});
    if (entries_.size() > capacity_) entries_.pop_back();
    return code;
}

}  // namespace velvane::panels
