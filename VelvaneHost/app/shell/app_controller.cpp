/*
 * Connects the QML scenes to a RoleFlow. The invokables for the role moves forward to the flow,
 * which calls back into flowChanged() so that bindings hear of what moved. The texts behind the
 * constant properties are filled once in the constructor. A quit enters through requestQuit(),
 * which may leave a question open until keepGoing() or confirmQuit() answers it. The roads that do
 * end meet in endAndExit(), which announces the exit before it ends the flow.
 */
#include "app/shell/app_controller.h"

#include "app/about/about_text.h"
#include "app/host_window/host_view_text.h"
#include "app/shell/startup_rules.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace velvane::app {
namespace {

class NoRoleCommands final : public RoleCommands {
public:
    void prepareHost() override {}
    void newParty() override {}
    void startDJ() override {}
    void stopDJ() override {}
    [[nodiscard]] bool partyLive() const override { return false; }
};

// The QPointer turns null when the installed controller is destroyed, so create() then makes a new
// instance rather than handing out a dangling pointer.
QPointer<AppController>& installedInstance() {
    static QPointer<AppController> instance;
    return instance;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

AppController::AppController(RoleCommands* commands, QObject* parent) : QObject(parent) {
    // The flow takes its commands by reference, so a null pointer is replaced by an owned set that
    // does nothing.
    if (!commands) {
        ownCommands_ = std::make_unique<NoRoleCommands>();
        commands = ownCommands_.get();
    }
    restartFlow(commands);
    reduceMotion_ = systemReduceMotion();

    const engine::AppBundleInfo bundle = engine::buildBundleInfo();
    const AboutText about = aboutText(bundle);
    appName_ = qs(about.name);
    aboutMenuTitle_ = qs(about.menuTitle);
    aboutVersion_ = qs(about.version);
    protocolLine_ = qs(about.protocolLine);
    privacyPolicyTitle_ = qs(about.privacyPolicy.title);
    privacyPolicyURL_ = qs(about.privacyPolicy.address);
    websiteTitle_ = qs(about.website.title);
    productPageURL_ = qs(about.website.address);
    versionLine_ = qs(engine::appVersionLine(engine::appDisplayName(bundle, "Velvane"), engine::appVersion(bundle),
                                             engine::appBuild(bundle)));
}

AppController::~AppController() = default;

void AppController::install(AppController* instance) { installedInstance() = instance; }

AppController* AppController::create(QQmlEngine*, QJSEngine*) {
    if (AppController* instance = installedInstance()) {
        // Without this the QML engine would own the object create() returns and delete it at its
        // teardown, although the installer owns it.
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
    return new AppController(nullptr);  // owned by the QML engine
}

QString AppController::role() const { return qs(std::string(roleName(flow_->role()))); }
QString AppController::layout() const { return qs(std::string(layoutName(flow_->layout()))); }

void AppController::chooseHost() { flow_->chooseHost(); }
void AppController::chooseDJ() { flow_->chooseDJ(); }
void AppController::hostViewShown() { flow_->hostViewShown(); }
void AppController::djPageShown() { flow_->djPageShown(); }
void AppController::finishHosting() { flow_->finishHosting(); }
void AppController::leaveDJ() { flow_->leaveDJ(); }
void AppController::openSettings() { emit settingsRequested(); }
void AppController::showAbout() { emit aboutRequested(); }

QString AppController::endPartyNote() const { return qs(std::string(app::endPartyNote(flow_->quitAsked()))); }

bool AppController::requestQuit(const QString& road) {
    if (flow_->exiting()) return true;
    // Kept before the flow is asked, because confirmQuit() takes no road and ends with this one.
    quitRoad_ = road;
    if (flow_->requestQuit() == QuitAnswer::ask) return false;
    endAndExit(road);
    return true;
}

void AppController::keepGoing() { flow_->keepGoing(); }

void AppController::confirmQuit() {
    // An answer with no open question is ignored; quitRoad_ could be empty or left from an earlier
    // question.
    if (!flow_->quitAsked()) return;
    endAndExit(quitRoad_);
}

void AppController::endAndExit(const QString& road) {
    if (flow_->exiting()) return;
    emit exiting(road);
    flow_->endForExit();
}

void AppController::overrideReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
}

void AppController::restartFlow(RoleCommands* commands) {
    // Set before the flow is built, since the new RoleFlow refers to *commands_; null keeps the
    // current commands.
    if (commands) commands_ = commands;
    flow_ = std::make_unique<RoleFlow>(*commands_, [this] { flowChanged(); });
    flowChanged();
}

void AppController::setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) {
    flow_->setFocusedChannel(channel);
}

void AppController::flowChanged() {
    const HostAppRole role = flow_->role();
    const HostWindowLayout layout = flow_->layout();
    const bool quitAsked = flow_->quitAsked();
    const bool roleMoved = role != shownRole_;
    const bool layoutMoved = layout != shownLayout_;
    const bool askedMoved = quitAsked != shownQuitAsked_;
    // Stored before the first signal: if a slot moves the flow and this runs again, the inner call
    // compares with the new values. After choose to host, for example, it finds host already shown
    // and does not emit roleChanged() twice.
    shownRole_ = role;
    shownLayout_ = layout;
    shownQuitAsked_ = quitAsked;
    if (roleMoved) emit roleChanged();
    if (layoutMoved) emit layoutChanged();
    if (askedMoved) emit quitAskedChanged();
}

}  // namespace velvane::app
