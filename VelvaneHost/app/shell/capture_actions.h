#pragma once
// The QML singleton `CaptureActions`: the capture banner's items (captureBannerItems) and its
// two actions. "Open Settings" starts the sound settings (soundSettingsCommand) detached, by
// argument list; when there is none, or it cannot start, `settingsMessage` says so for the
// banner to show under its advice (kNoSoundSettings; the advice itself shows once). "Quit and Reopen" relaunches the application (Relauncher);
// a start that fails leaves the application running with the error in `relaunchError`.
//
// GUI thread. The application installs its instance before QML loads; without one, QML gets an
// instance over this process (its executable, the desktop's programs, the day log).

#include "app/shell/relauncher.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace velvane::app {

class CaptureActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString settingsMessage READ settingsMessage NOTIFY settingsMessageChanged FINAL)
    Q_PROPERTY(QString relaunchError READ relaunchError NOTIFY relaunchErrorChanged FINAL)

public:
    struct Hooks {
        std::function<std::string()> executable;  // this program's path
        Relauncher::Start start;                  // starts a detached process
        std::function<bool(std::string_view)> isInstalled;
        std::string currentDesktop;               // $XDG_CURRENT_DESKTOP
        std::function<void()> quit;
        std::function<void(const std::string&)> log;
    };
    // This process's: /proc/self/exe, QProcess, the PATH, QCoreApplication::quit, the day log.
    [[nodiscard]] static Hooks processHooks();

    explicit CaptureActions(Hooks hooks, QObject* parent = nullptr);

    static void install(CaptureActions* instance);
    static CaptureActions* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    [[nodiscard]] QString settingsMessage() const { return settingsMessage_; }
    [[nodiscard]] QString relaunchError() const { return relaunchError_; }

    // {kind: "text" | "openSettings" | "relaunch", text} for each item, in order.
    Q_INVOKABLE [[nodiscard]] QVariantList bannerItems(bool missing, bool needsRelaunch,
                                                       const QString& recordingAdvice) const;
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void relaunch();

signals:
    void settingsMessageChanged();
    void relaunchErrorChanged();

private:
    void setSettingsMessage(const QString& text);
    void setRelaunchError(const QString& text);

    Hooks hooks_;
    Relauncher relauncher_;
    QString settingsMessage_;
    QString relaunchError_;
};

}  // namespace velvane::app
