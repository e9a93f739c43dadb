/*
 * Feeds the item from two caches shared by the process: encoded modules by text, and scaled images
 * by text and pixel side. A change of text, size, window or pixel ratio leads to refresh(), which
 * looks up the image and the availability and asks for a repaint.
 */
#include "panels/qr_code_image.h"

#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QtMath>

#include <list>
#include <utility>

namespace velvane::panels {
namespace {

// The scaled images of the last few codes shown, newest first.
class QrImageCache {
public:
    QImage image(const QString& text, int sidePixels) {
        const auto key = std::make_pair(text, sidePixels);
        for (auto it = images_.begin(); it != images_.end(); ++it) {
            if (it->first == key) {
                images_.splice(images_.begin(), images_, it);
                return images_.front().second;
            }
        }
        // A known text at a new size misses the image list but is not encoded again while codes_
        // still holds it; only the scaling is repeated.
        QImage image = draw(codes_.code(text.toStdString()), sidePixels);
        images_.emplace_front(key, image);
        if (images_.size() > kCapacity) images_.pop_back();
        return image;
    }

    [[nodiscard]] bool encodable(const QString& text) { return codes_.code(text.toStdString()) != nullptr; }
    [[nodiscard]] std::uint64_t encodeCount() const { return codes_.encodeCount(); }

private:
    static constexpr std::size_t kCapacity = 16;

    static QImage draw(const std::shared_ptr<const QrCode>& code, int side) {
        if (!code || side <= 0) return {};
        QImage image(side, side, QImage::Format_Grayscale8);
        for (int y = 0; y < side; ++y) {
            // Rows are fetched one by one because QImage may pad each to a multiple of four bytes.
            uchar* line = image.scanLine(y);
            const int row = qrModuleAt(y, side, code->width);
            for (int x = 0; x < side; ++x) line[x] = code->dark(qrModuleAt(x, side, code->width), row) ? 0 : 255;
        }
        return image;
    }

    QrCodeCache codes_;
    std::list<std::pair<std::pair<QString, int>, QImage>> images_;
};

// Built on first use and kept until the process ends, so items showing the same text at the same
// size share one image.
QrImageCache& cache() {
    static QrImageCache instance;
    return instance;
}

}  // namespace

QImage qrImage(const QString& text, int sidePixels) { return cache().image(text, sidePixels); }
std::uint64_t qrEncodeCount() { return cache().encodeCount(); }

QrCodeImage::QrCodeImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setMipmap(false);
    setSmooth(false);
}

void QrCodeImage::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
    refresh();
}

void QrCodeImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move without a resize keeps the image.
    if (newGeometry.size() != oldGeometry.size()) refresh();
}

void QrCodeImage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) refresh();
}

void QrCodeImage::refresh() {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Physical pixels, rounded down: a width of 150.5 at ratio 1.5 is 225.75, so the side is 225.
    const int side = qFloor(width() * ratio);
    // Asked apart from the image, so an item that still has no width reports its availability
    // correctly.
    const bool encodable = cache().encodable(text_);
    image_ = encodable && side > 0 ? qrImage(text_, side) : QImage();
    if (encodable != available_) {
        available_ = encodable;
        emit availableChanged();
    }
    update();
}

void QrCodeImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, width(), width()), image_);
}

}  // namespace velvane::panels
