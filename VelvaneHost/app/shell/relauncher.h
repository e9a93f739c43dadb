#pragma once
// "Quit and Reopen": starts this application again as a detached process (by its argument
// list, no shell) that waits for this one to end before it checks for a running instance, and
// only then quits this one. When the new process cannot be started nothing quits: the error is
// logged and handed back for the window to show.
//
// GUI thread (the quit it asks for ends the event loop).

#include "app/common/capture_banner.h"

#include <functional>
#include <optional>
#include <string>

namespace velvane::app {

// Starts program with arguments as a detached process; the error text when it cannot be started.
[[nodiscard]] std::optional<std::string> startDetachedProcess(const std::string& program,
                                                              const std::vector<std::string>& arguments);

class Relauncher {
public:
    using Start = std::function<std::optional<std::string>(const std::string&, const std::vector<std::string>&)>;
    // start: how a command starts (startDetachedProcess in the application); quit: ends this
    // process's event loop; log: one line for the day log.
    Relauncher(Start start, std::function<void()> quit, std::function<void(const std::string&)> log);

    // Starts the command; quits after a successful start. The error text otherwise.
    [[nodiscard]] std::optional<std::string> relaunch(const RelaunchCommand& command);

private:
    Start start_;
    std::function<void()> quit_;
    std::function<void(const std::string&)> log_;
};

}  // namespace velvane::app
