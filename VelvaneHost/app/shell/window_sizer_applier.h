#pragma once
// The QML type `WindowSizer`: carries out planWindowSize (window_sizer.h) on the main window.
// Each change of `layout` (and the first one once the component is complete) is posted to run
// after the view update that caused it; while the window is not shown yet it retries every
// 0.05 s, ten times at most.
//
//     V.WindowSizer { window: mainWindow; layout: V.App.layout; topChrome: menuBar.height }
//
// Frames are stored in the defaults store under "velvane.window.hostFrame" and
// "velvane.window.djFrame" with the lower-left origin of the stored text form: y is counted up
// from the bottom of the primary screen. Under Wayland the compositor ignores positions.
//
// GUI thread.

#include "app/shell/window_sizer.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace velvane::platform {
class UserDefaults;
}

namespace velvane::app {

// The decorations the window manager draws around `window`, as Qt reports them in whole logical
// pixels; at a fractional scale (150 %) each side may take up to one logical pixel more on the
// screen, so that pixel is counted too and a frame kept inside the screen stays inside it.
[[nodiscard]] QMargins decorationMargins(const QWindow& window);

class WindowSizerApplier : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(WindowSizer)

    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(QString layout READ layout WRITE setLayout NOTIFY layoutChanged FINAL)
    // Height the window adds above the layout's content inside its client area (the menu bar).
    Q_PROPERTY(qreal topChrome READ topChrome WRITE setTopChrome NOTIFY topChromeChanged FINAL)
    // Applies carried out so far (tests wait on it).
    Q_PROPERTY(int appliedCount READ appliedCount NOTIFY applied FINAL)

public:
    explicit WindowSizerApplier(QObject* parent = nullptr);

    // Tests: the store frames are read from and written to (default: the standard store).
    static void setStoreForTesting(platform::UserDefaults* store);

    [[nodiscard]] QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    [[nodiscard]] QString layout() const { return layout_; }
    void setLayout(const QString& layout);
    [[nodiscard]] qreal topChrome() const { return topChrome_; }
    void setTopChrome(qreal height);
    [[nodiscard]] int appliedCount() const { return appliedCount_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void windowChanged();
    void layoutChanged();
    void topChromeChanged();
    void applied();

private:
    void scheduleApply();
    void apply(HostWindowLayout layout, int attempt, std::uint64_t generation);
    void settle(std::uint64_t generation, int triesLeft);

    QPointer<QWindow> window_;
    QString layout_ = QStringLiteral("chooser");
    qreal topChrome_ = 0;
    bool complete_ = false;
    // Applies of an older layout change that are still waiting are dropped.
    std::uint64_t generation_ = 0;
    int appliedCount_ = 0;
    // Lives with the one main window.
    SizerState state_;
};

}  // namespace velvane::app
