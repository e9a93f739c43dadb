#pragma once
// The QML type `QrCodeImage`: the QR code of `text`, drawn with sharp square modules over the
// item's whole square (its width; the item is meant to be square). `available` is false when the
// text cannot be encoded; the item then draws nothing and its owner shows "QR unavailable".
//
// The images are cached per text and pixel side for the process (qrImage below): the same text
// always gives the same pixels, and redrawing a panel does not encode its codes again.
//
// GUI thread: the image is made when the text or size changes; paint() only draws it.

#include "panels/qr_code.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace velvane::panels {

// The code of `text` as a square image sidePixels wide, dark modules black on white; a null
// image when the text cannot be encoded or the side is not positive. Cached (GUI thread).
[[nodiscard]] QImage qrImage(const QString& text, int sidePixels);
// How many texts the process has encoded into QR codes so far (for the benchmarks).
[[nodiscard]] std::uint64_t qrEncodeCount();

class QrCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged FINAL)

public:
    explicit QrCodeImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString text() const { return text_; }
    void setText(const QString& text);
    [[nodiscard]] bool available() const { return available_; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void availableChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void refresh();

    QString text_;
    bool available_ = false;
    QImage image_;
};

}  // namespace velvane::panels
