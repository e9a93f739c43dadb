/*
 * Gives the capture banner its items as QML values and carries out its two actions. What the
 * actions need from the process (its path, starting programs, quitting, logging) comes through
 * Hooks, so the same logic runs over other functions. Each action leaves its outcome in a text
 * property, where an empty text means there is nothing to report.
 */
#include "app/shell/capture_actions.h"

#include "diagnostics/day_log.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QVariantMap>

#include <unistd.h>

namespace velvane::app {
namespace {

QPointer<CaptureActions>& installedInstance() {
    static QPointer<CaptureActions> instance;
    return instance;
}

QString kindName(CaptureBannerItem::Kind kind) {
    switch (kind) {
        case CaptureBannerItem::Kind::text: return QStringLiteral("text");
        case CaptureBannerItem::Kind::openSettings: return QStringLiteral("openSettings");
        case CaptureBannerItem::Kind::relaunch: return QStringLiteral("relaunch");
    }
    // Reached only by a value outside the enumeration; with no default case, a compiler can warn
    // when a new kind is not handled above.
    return QStringLiteral("text");
}

}  // namespace

CaptureActions::Hooks CaptureActions::processHooks() {
    Hooks hooks;
    hooks.executable = [] { return QCoreApplication::applicationFilePath().toStdString(); };
    hooks.start = startDetachedProcess;
    hooks.isInstalled = [](std::string_view program) {
        // The size is passed because a string_view need not end in a null character; an empty path
        // from findExecutable means the program was not found.
        return !QStandardPaths::findExecutable(QString::fromUtf8(program.data(), qsizetype(program.size()))).isEmpty();
    };
    hooks.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString();
    // After the click's own handling: the window goes with the event loop.
    hooks.quit = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); };
    hooks.log = [](const std::string& line) {
        diagnostics::appendDayLogLine(line, diagnostics::dayLogFileURL());
        // The line is passed as an argument, not as the format, so a percent sign in it prints as
        // it is.
        qInfo("%s", line.c_str());
    };
    return hooks;
}

// The relauncher copies from hooks_, not from the moved-from parameter. This relies on hooks_
// being declared before relauncher_, as members are initialised in declaration order.
CaptureActions::CaptureActions(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), relauncher_(hooks_.start, hooks_.quit, hooks_.log) {}

void CaptureActions::install(CaptureActions* instance) { installedInstance() = instance; }

CaptureActions* CaptureActions::create(QQmlEngine*, QJSEngine*) {
    if (CaptureActions* instance = installedInstance()) {
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
    return new CaptureActions(processHooks());  // owned by the QML engine
}

QVariantList CaptureActions::bannerItems(bool missing, bool needsRelaunch, const QString& recordingAdvice) const {
    QVariantList items;
    for (const CaptureBannerItem& item : captureBannerItems(missing, needsRelaunch, recordingAdvice.toStdString())) {
        items.append(QVariantMap{{QStringLiteral("kind"), kindName(item.kind)},
                                 {QStringLiteral("text"), QString::fromStdString(item.text)}});
    }
    return items;
}

void CaptureActions::openSettings() {
    const auto command = soundSettingsCommand(hooks_.currentDesktop, hooks_.isInstalled);
    if (command) {
        // The first element is the program and the rest are its arguments: {a, b, c} starts a with
        // {b, c}. A command that is present must therefore hold at least one element.
        const std::vector<std::string> arguments(command->begin() + 1, command->end());
        const auto error = hooks_.start(command->front(), arguments);
        if (!error) {
            // A successful start clears the message of an earlier failure.
            setSettingsMessage({});
            return;
        }
        hooks_.log("Open Settings: cannot start " + command->front() + ": " + *error);
    }
    // Nothing to open: the banner's advice says what to do instead, and it shows once.
    setSettingsMessage(QString::fromUtf8(kNoSoundSettings.data(), qsizetype(kNoSoundSettings.size())));
}

void CaptureActions::relaunch() {
    // The process id goes into the command because the new process waits for the one it replaces
    // to end.
    const auto error = relauncher_.relaunch(relaunchCommand(hooks_.executable(), ::getpid()));
    setRelaunchError(error ? QString::fromStdString(*error) : QString());
}

void CaptureActions::setSettingsMessage(const QString& text) {
    // An unchanged text emits nothing, so repeated failures do not make the bindings evaluate
    // again.
    if (text == settingsMessage_) return;
    settingsMessage_ = text;
    emit settingsMessageChanged();
}

void CaptureActions::setRelaunchError(const QString& text) {
    if (text == relaunchError_) return;
    relaunchError_ = text;
    emit relaunchErrorChanged();
}

}  // namespace velvane::app
