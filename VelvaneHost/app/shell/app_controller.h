#pragma once
// The QML singleton `App`: the main window's role and layout, the About texts, the reduce-motion
// setting, the requests to open the Settings and About windows, and the way out of the
// application (a quit asks first while a party is live; every road out runs the same end, then
// exiting()). A thin QObject over RoleFlow; the views bind to its properties and call its
// invokables.
//
// GUI thread. The application installs its instance (over the engines) with install() before
// the first QML engine loads; without one, QML gets an instance whose commands do nothing.

#include "app/shell/role_flow.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velvane::app {

class AppController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

    Q_PROPERTY(QString role READ role NOTIFY roleChanged FINAL)
    Q_PROPERTY(QString layout READ layout NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged FINAL)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT FINAL)
    Q_PROPERTY(QString appName READ appName CONSTANT FINAL)
    Q_PROPERTY(QString aboutMenuTitle READ aboutMenuTitle CONSTANT FINAL)
    Q_PROPERTY(QString aboutVersion READ aboutVersion CONSTANT FINAL)
    Q_PROPERTY(QString protocolLine READ protocolLine CONSTANT FINAL)
    Q_PROPERTY(QString privacyPolicyTitle READ privacyPolicyTitle CONSTANT FINAL)
    Q_PROPERTY(QString privacyPolicyURL READ privacyPolicyURL CONSTANT FINAL)
    Q_PROPERTY(QString websiteTitle READ websiteTitle CONSTANT FINAL)
    Q_PROPERTY(QString productPageURL READ productPageURL CONSTANT FINAL)
    // A quit waits for the end card's answer (the party is live).
    Q_PROPERTY(bool quitAsked READ quitAsked NOTIFY quitAskedChanged FINAL)
    // The end card's note: where the host goes once the party ends.
    Q_PROPERTY(QString endPartyNote READ endPartyNote NOTIFY quitAskedChanged FINAL)

public:
    // commands: must outlive the controller; none: commands that do nothing.
    // Not default-constructible, so that QML asks create() for its instance.
    explicit AppController(RoleCommands* commands, QObject* parent = nullptr);
    ~AppController() override;

    // The instance QML gets (owned by the caller, who keeps it alive while QML runs).
    static void install(AppController* instance);
    static AppController* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    [[nodiscard]] QString role() const;
    [[nodiscard]] QString layout() const;
    [[nodiscard]] HostAppRole appRole() const { return flow_->role(); }
    [[nodiscard]] HostWindowLayout windowLayout() const { return flow_->layout(); }
    [[nodiscard]] bool reduceMotion() const { return reduceMotion_; }
    [[nodiscard]] QString versionLine() const { return versionLine_; }
    [[nodiscard]] QString appName() const { return appName_; }
    [[nodiscard]] QString aboutMenuTitle() const { return aboutMenuTitle_; }
    [[nodiscard]] QString aboutVersion() const { return aboutVersion_; }
    [[nodiscard]] QString protocolLine() const { return protocolLine_; }
    [[nodiscard]] QString privacyPolicyTitle() const { return privacyPolicyTitle_; }
    [[nodiscard]] QString privacyPolicyURL() const { return privacyPolicyURL_; }
    [[nodiscard]] QString websiteTitle() const { return websiteTitle_; }
    [[nodiscard]] QString productPageURL() const { return productPageURL_; }
    [[nodiscard]] bool quitAsked() const { return flow_->quitAsked(); }
    [[nodiscard]] QString endPartyNote() const;

    // The role moves (RoleFlow).
    Q_INVOKABLE void chooseHost();
    Q_INVOKABLE void chooseDJ();
    Q_INVOKABLE void hostViewShown();
    Q_INVOKABLE void djPageShown();
    Q_INVOKABLE void finishHosting();
    Q_INVOKABLE void leaveDJ();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void showAbout();

    // The main window's close, Quit and Ctrl+Q (road: what the day log says, "window closed").
    // While a party is live in the host window the end card asks: quitAsked turns true and
    // the answer is false (the window stays). Otherwise the application ends (endAndExit) and
    // the answer is true.
    Q_INVOKABLE bool requestQuit(const QString& road);
    // The end card's "Keep going" (or its backdrop, Escape) after a quit question.
    Q_INVOKABLE void keepGoing();
    // The end card's "End party" after a quit question.
    Q_INVOKABLE void confirmQuit();
    // Every road out, once: exiting(road) first, then the party's end (RoleFlow::endForExit).
    // Later calls do nothing.
    void endAndExit(const QString& road);

    // Tests: motion on or off regardless of the desktop's setting.
    Q_INVOKABLE void overrideReduceMotion(bool reduce);
    // Tests: a fresh flow over `commands` (none: the current ones), back on the chooser.
    void restartFlow(RoleCommands* commands = nullptr);

    // The host engine's focused channel, as published.
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel);

signals:
    void roleChanged();
    void layoutChanged();
    void reduceMotionChanged();
    // The main window opens (or raises) the Settings window, and the About window.
    void settingsRequested();
    void aboutRequested();
    void quitAskedChanged();
    // The application is ending (road: why), just before the party's end runs: the windows
    // close, the application stops its event loop once this turn is over.
    void exiting(const QString& road);

private:
    void flowChanged();

    std::unique_ptr<RoleCommands> ownCommands_;
    RoleCommands* commands_ = nullptr;
    std::unique_ptr<RoleFlow> flow_;
    HostAppRole shownRole_ = HostAppRole::choose;
    HostWindowLayout shownLayout_ = HostWindowLayout::chooser;
    bool shownQuitAsked_ = false;
    QString quitRoad_;
    bool reduceMotion_ = false;
    QString versionLine_;
    QString appName_;
    QString aboutMenuTitle_;
    QString aboutVersion_;
    QString protocolLine_;
    QString privacyPolicyTitle_;
    QString privacyPolicyURL_;
    QString websiteTitle_;
    QString productPageURL_;
};

}  // namespace velvane::app
