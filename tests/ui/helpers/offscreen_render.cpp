/*
 * Turns QML into images by creating the root object, putting it in a window, waiting until the
 * platform exposes that window and grabbing its contents. The file and type entry points only
 * build a component and hand it to renderComponent, whose window lasts for one grab, while
 * renderScene builds a document for renderSceneDocument, which keeps window and items alive in the
 * returned scene. Failures travel as error text next to a null image. prepareOffscreenRendering
 * has to run before any of this, since platform and graphics API are fixed early.
 */
#include "ui/helpers/offscreen_render.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtMath>

#include <memory>

namespace velvane::testing {

namespace {

constexpr int kExposeTimeoutMs = 5000;

// Joins the errors one per line. The fallback sentence keeps the result from being empty, because
// callers read an empty error as success.
QString componentErrors(const QQmlComponent& component) {
    QString text;
    for (const QQmlError& error : component.errors()) text += error.toString() + QLatin1Char('\n');
    return text.isEmpty() ? QStringLiteral("the QML component did not load") : text.trimmed();
}

// Shows the window and waits until the platform has exposed it, so that grabbing renders
// its real size.
bool showAndWaitExposed(QQuickWindow& window) {
    window.show();
    QDeadlineTimer deadline(kExposeTimeoutMs);
    while (!window.isExposed() && !deadline.hasExpired()) {
        // No event loop runs here, so the expose event arrives only if it is pumped. The 20 ms cap
        // returns control to the deadline check.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asks the window, not the deadline, so an exposure during the last pass still counts.
    return window.isExposed();
}

OffscreenImage grab(QQuickWindow& window) {
    if (!showAndWaitExposed(window)) return {{}, QStringLiteral("the window was never exposed")};
    // Let bindings that react to the shown size settle before the frame is taken.
    QCoreApplication::processEvents();
    QImage image = window.grabWindow();
    if (image.isNull()) return {{}, QStringLiteral("grabbing the window gave no image")};
    // One fixed pixel format, whatever the grab delivered, lets callers compare images directly.
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), {}};
}

}  // namespace

void prepareOffscreenRendering() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

OffscreenImage renderComponent(QQmlComponent& component, QSize size, const QVariantMap& properties) {
    if (!component.isReady()) return {{}, componentErrors(component)};
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    if (!root) return {{}, componentErrors(component)};

    // A Window root is shown as it is; an invalid size leaves the one its QML set.
    if (auto* window = qobject_cast<QQuickWindow*>(root.get())) {
        if (size.isValid()) window->resize(size);
        return grab(*window);
    }
    auto* item = qobject_cast<QQuickItem*>(root.get());
    if (!item) {
        return {{}, QStringLiteral("the root object is neither a Window nor an Item but a ") +
                        QString::fromLatin1(root->metaObject()->className())};
    }
    QQuickWindow window;
    window.setColor(Qt::transparent);
    // This sets only the visual parent; root still owns the item.
    item->setParentItem(window.contentItem());
    if (size.isValid()) item->setSize(size);
    // Rounds up so a fractional edge is not cut off: 100.2 by 50 gives a 101 by 50 window.
    const QSize itemSize(qCeil(item->width()), qCeil(item->height()));
    if (itemSize.isEmpty()) return {{}, QStringLiteral("the item has no size; give one")};
    window.resize(itemSize);
    OffscreenImage result = grab(window);
    item->setParentItem(nullptr);  // the item is deleted by root before the window goes
    return result;
}

OffscreenImage renderQmlFile(QQmlEngine& engine, const QUrl& url, QSize size) {
    // renderComponent tests readiness once and does not wait, so loading should finish in this
    // constructor; a component still loading is returned as an error.
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    return renderComponent(component, size);
}

OffscreenImage renderQmlType(QQmlEngine& engine, const QString& uri, const QString& type,
                             QSize size, const QVariantMap& properties) {
    // Qt 6.4 has no QQmlComponent::loadFromModule; a one-line document does the same.
    QQmlComponent component(&engine);
    const QString document = QStringLiteral("import %1 as Module\nModule.%2 {}\n").arg(uri, type);
    component.setData(document.toUtf8(), QUrl());
    return renderComponent(component, size, properties);
}

QString writePng(const QImage& image, const QString& path) {
    if (image.isNull()) return QStringLiteral("no image to write");
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("cannot make the folder ") + info.absolutePath();
    }
    // The explicit format makes the output PNG whatever suffix the path has.
    QImageWriter writer(path, "png");
    if (!writer.write(image)) return path + QStringLiteral(": ") + writer.errorString();
    return {};
}

// A parent is tested before its children, and one child's whole subtree before the next sibling,
// so with duplicate names the first in that order wins.
QQuickItem* findNamedItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findNamedItem(child, name)) return found;
    }
    return nullptr;
}

OffscreenScene::~OffscreenScene() {
    // The item belongs to root; it leaves the window before either goes.
    if (item) item->setParentItem(nullptr);
    // Members would otherwise be destroyed in reverse order of declaration, window first.
    root.reset();
    window.reset();
}

OffscreenScene renderScene(QQmlEngine& engine, const QString& uri, const QString& type, QSize size,
                           const QVariantMap& properties) {
    return renderSceneDocument(engine, QStringLiteral("import %1 as Module\nModule.%2 {}\n").arg(uri, type), size,
                               properties);
}

OffscreenScene renderSceneDocument(QQmlEngine& engine, const QString& document, QSize size,
                                   const QVariantMap& properties) {
    OffscreenScene scene;
    QQmlComponent component(&engine);
    component.setData(document.toUtf8(), QUrl());
    if (!component.isReady()) {
        scene.error = componentErrors(component);
        return scene;
    }
    scene.root.reset(component.createWithInitialProperties(properties));
    // The cast gives null for a Window root, so unlike renderComponent this accepts Items only.
    scene.item = qobject_cast<QQuickItem*>(scene.root.get());
    if (!scene.root) {
        scene.error = componentErrors(component);
        return scene;
    }
    if (!scene.item) {
        scene.error = scene.root ? QStringLiteral("the root is not an Item") : componentErrors(component);
        return scene;
    }
    scene.window = std::make_unique<QQuickWindow>();
    scene.window->setColor(Qt::transparent);
    scene.item->setParentItem(scene.window->contentItem());
    if (size.isValid()) scene.item->setSize(size);
    scene.window->resize(QSize(qCeil(scene.item->width()), qCeil(scene.item->height())));
    // When the grab fails, the scene still carries its window and item, with the error set.
    OffscreenImage image = grab(*scene.window);
    scene.image = image.image;
    scene.error = image.error;
    return scene;
}

}  // namespace velvane::testing
