#pragma once
// The QCoreApplication of a GoogleTest unit that uses Qt objects: made on first use on the
// calling thread (the test's main thread), kept until the process ends. CTest runs each case in
// its own process, so each case gets its own.

#include <QCoreApplication>

namespace velvane::testing {

inline QCoreApplication& qtTestApp() {
    static int argc = 1;
    static char name[] = "velvane-ui-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs what is queued for the event loop now: one turn.
inline void runOneTurn() {
    qtTestApp();
    QCoreApplication::sendPostedEvents();
}

}  // namespace velvane::testing
