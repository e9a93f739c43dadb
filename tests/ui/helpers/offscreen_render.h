#pragma once
// Renders a QML view offscreen into an image, for screenshot tests and for looking at a view
// on a machine without a display.
//
// The view is a QML file or a type of a QML module. Its root may be a Window (rendered as the
// window it is) or an Item (placed in a fresh window). Rendering uses Qt Quick's software
// scene graph; under the offscreen platform no display, GPU or X server is needed.
//
// GUI thread. Call prepareOffscreenRendering() before the QGuiApplication is made.

#include <QImage>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace velvane::testing {

struct OffscreenImage {
    QImage image;   // ARGB32 premultiplied, device pixels; null on failure
    QString error;  // empty on success: the QML errors or what failed
    [[nodiscard]] bool ok() const { return error.isEmpty() && !image.isNull(); }
};

// Chooses the offscreen platform (unless QT_QPA_PLATFORM is set already) and the software
// scene graph. Before the QGuiApplication exists.
void prepareOffscreenRendering();

// Renders the QML file at url. An invalid (empty) size keeps the view's own size.
[[nodiscard]] OffscreenImage renderQmlFile(QQmlEngine& engine, const QUrl& url, QSize size);

// Renders `type` of the module `uri` (for example "Velvane", "Main"). The module must be
// importable by the engine (a static module's plugin imported, "qrc:/" on its import path).
[[nodiscard]] OffscreenImage renderQmlType(QQmlEngine& engine, const QString& uri,
                                           const QString& type, QSize size);

// Renders what a ready component creates.
[[nodiscard]] OffscreenImage renderComponent(QQmlComponent& component, QSize size);

// Writes image as PNG, making missing folders. Returns an error text, empty on success.
[[nodiscard]] QString writePng(const QImage& image, const QString& path);

}  // namespace velvane::testing

namespace velvane::testing {

// A scene rendered into a window that stays open, so a test can find where items were drawn
// (QQuickItem::mapToScene) and walk the items. The window and the root go together.
struct OffscreenScene {
    std::unique_ptr<QObject> root;
    std::unique_ptr<QQuickWindow> window;  // the window the root Item was placed in
    QQuickItem* item = nullptr;            // the root as an Item
    QImage image;
    QString error;
    [[nodiscard]] bool ok() const { return error.isEmpty() && !image.isNull() && item; }
    OffscreenScene() = default;
    OffscreenScene(OffscreenScene&&) = default;
    OffscreenScene& operator=(OffscreenScene&&) = default;
    ~OffscreenScene();
};

// Renders the Item type `type` of the module `uri` at `size` and keeps it.
[[nodiscard]] OffscreenScene renderScene(QQmlEngine& engine, const QString& uri, const QString& type, QSize size);
// The first item named `name` in the visual tree below root, root included (a Repeater's
// delegates are found too: they are child items, not QObject children, of their parent).
[[nodiscard]] QQuickItem* findNamedItem(QQuickItem* root, const QString& name);

// The same for a QML document whose root is an Item (a view with its inputs set, say), made with
// `properties` as its initial properties (the models a page requires).
[[nodiscard]] OffscreenScene renderSceneDocument(QQmlEngine& engine, const QString& document, QSize size,
                                                 const QVariantMap& properties = {});

}  // namespace velvane::testing
