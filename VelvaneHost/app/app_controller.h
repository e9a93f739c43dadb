#pragma once
// The QML singleton `App`: the main window's role and layout, the About texts, the reduce-motion
// setting and the requests to open the Settings and About windows. A thin QObject over RoleFlow;
// the views bind to its properties and call its invokables.
//
// GUI thread. The application installs its instance (over the engines) with install() before
// the first QML engine loads; without one, QML gets an instance whose commands do nothing.

#include "app/role_flow.h"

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
    // The window's models over the two engines (HostModel, DJModel); null until given.
    Q_PROPERTY(QObject* hostModel READ hostModel NOTIFY modelsChanged FINAL)
    Q_PROPERTY(QObject* djModel READ djModel NOTIFY modelsChanged FINAL)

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
    [[nodiscard]] QObject* hostModel() const { return hostModel_; }
    [[nodiscard]] QObject* djModel() const { return djModel_; }
    // Both must outlive the controller's use by QML.
    void setModels(QObject* hostModel, QObject* djModel);

    // The role moves (RoleFlow).
    Q_INVOKABLE void chooseHost();
    Q_INVOKABLE void chooseDJ();
    Q_INVOKABLE void hostViewShown();
    Q_INVOKABLE void djPageShown();
    Q_INVOKABLE void finishHosting();
    Q_INVOKABLE void leaveDJ();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void showAbout();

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
    void modelsChanged();

private:
    void flowChanged();

    std::unique_ptr<RoleCommands> ownCommands_;
    RoleCommands* commands_ = nullptr;
    std::unique_ptr<RoleFlow> flow_;
    HostAppRole shownRole_ = HostAppRole::choose;
    HostWindowLayout shownLayout_ = HostWindowLayout::chooser;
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
    QObject* hostModel_ = nullptr;
    QObject* djModel_ = nullptr;
};

}  // namespace velvane::app
