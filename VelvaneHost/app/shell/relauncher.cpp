/*
 * Starts a detached process and asks the current one to quit only if that worked. An empty
 * optional means success throughout, and a string is the reason for failure. The three callables
 * given to the constructor are called unchecked, so each one used must be set.
 */
#include "app/shell/relauncher.h"

#include <QProcess>
#include <QStringList>

namespace velvane::app {

std::optional<std::string> startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments) {
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    QStringList list;
    // One list entry per argument: "a b" reaches the program as a single argument, with no quoting
    // needed.
    for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
    process.setArguments(list);
    // The child keeps none of this process's standard streams: it outlives the window.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached()) return std::nullopt;
    const QString error = process.errorString();
    // The fallback keeps the message that relaunch() builds from this from ending in nothing after
    // its colon.
    return error.isEmpty() ? std::string("the process could not be started") : error.toStdString();
}

Relauncher::Relauncher(Start start, std::function<void()> quit, std::function<void(const std::string&)> log)
    : start_(std::move(start)), quit_(std::move(quit)), log_(std::move(log)) {}

std::optional<std::string> Relauncher::relaunch(const RelaunchCommand& command) {
    if (auto error = start_(command.program, command.arguments)) {
        log_("Relaunch: cannot start " + command.program + ": " + *error + "; staying open");
        return "Velvane Host could not reopen itself: " + *error;
    }
    // Logged before quit_(), while the application is still running normally.
    log_("Relaunch: started " + command.program + "; quitting");
    quit_();
    return std::nullopt;
}

}  // namespace velvane::app
