#pragma once
// A RoleCommands fake for the window's tests: records each command with the role the window
// had when it ran ("newParty in host"), and puts the app's flow back on the chooser for each
// test. QML reaches it as the singleton `Commands` of the module "VelvaneTest"; a test sets
// `partyLive` for what the engine's party would be.
//
// GUI thread.

#include "app/shell/app_controller.h"
#include "app/shell/role_flow.h"

#include <QObject>
#include <QStringList>

namespace velvane::testing {

class RecordingRoleCommands : public QObject, public app::RoleCommands {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged FINAL)
    Q_PROPERTY(bool partyLive MEMBER partyLive_ FINAL)

public:
    explicit RecordingRoleCommands(app::AppController& app, QObject* parent = nullptr)
        : QObject(parent), app_(app) {}

    [[nodiscard]] QStringList calls() const { return calls_; }

    // A fresh flow (nothing prepared yet in this "process"), the chooser, no calls.
    Q_INVOKABLE void reset() {
        calls_.clear();
        partyLive_ = false;
        app_.restartFlow(this);
        app_.overrideReduceMotion(false);
        emit callsChanged();
    }

    void prepareHost() override { record(QStringLiteral("prepareHost")); }
    void newParty() override { record(QStringLiteral("newParty")); }
    void startDJ() override { record(QStringLiteral("startDJ")); }
    void stopDJ() override { record(QStringLiteral("stopDJ")); }
    [[nodiscard]] bool partyLive() const override { return partyLive_; }

signals:
    void callsChanged();

private:
    void record(const QString& command) {
        calls_.append(command + QStringLiteral(" in ") + app_.role());
        emit callsChanged();
    }

    app::AppController& app_;
    QStringList calls_;
    bool partyLive_ = false;
};

}  // namespace velvane::testing
