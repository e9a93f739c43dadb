#pragma once
// The application as its executable runs it: the wait for a process being replaced, the
// single-instance rule, the stored settings (their problems reported to the day log), the two
// engines and the window's models, the dark look and the QML scenes on the Qt event loop.
//
// Every road out runs one end before the event loop stops (AppController::endAndExit: a live
// party ends as the end card's "End party" ends it): the main window's close and Quit (the end
// card asks first while a party is live), SIGTERM, SIGINT and SIGHUP (ExitSignals), the
// session's end and any other quit of the event loop. ExitDeadline bounds the end and the
// teardown after it.
//
// GUI thread: call from main().

#include "app/shell/engine_role_commands.h"

#include <functional>

namespace velvane::app {

class AppController;

struct ApplicationHooks {
    // The last changes to the host engine's environment (a test's fixture binds loopback).
    EngineRoleCommands::AdjustHostEnvironment adjustHostEnvironment;
    // Runs once the window is loaded, before the event loop starts (a fixture starts a party).
    std::function<void(AppController&, EngineRoleCommands&)> loaded;
};

// The process's exit status.
[[nodiscard]] int runApplication(int argc, char* argv[], const ApplicationHooks& hooks = {});

}  // namespace velvane::app
