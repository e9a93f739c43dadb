// Plays a running Velvane Host that is asked to quit and reopen: it takes the single-instance
// lock like the application, answers later launches like it ("activated" on stdout), and
// relaunches the executable given as its first argument with the application's own relaunch
// code. After a successful start it keeps running for the milliseconds of its second argument,
// as a real window takes a while to close, then quits.
//
//   velvane_relaunch_fixture <executable> <linger ms>
// Exit status: 0 after a relaunch, 2 for bad arguments, 3 when another instance holds the
// lock, 4 when the relaunch failed (its error on stdout).

#include "app/shell/relauncher.h"
#include "app/shell/single_instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const std::string executable = argv[1];
    const int lingerMs = std::stoi(argv[2]);

    velvane::app::SingleInstance instance;
    if (instance.acquire() != velvane::app::SingleInstance::Outcome::first) return 3;
    QObject::connect(&instance, &velvane::app::SingleInstance::activateRequested, [] {
        std::puts("activated");
        std::fflush(stdout);
    });

    velvane::app::Relauncher relauncher(
        velvane::app::startDetachedProcess, [lingerMs] { QTimer::singleShot(lingerMs, qApp, &QCoreApplication::quit); },
        [](const std::string& line) {
            std::puts(line.c_str());
            std::fflush(stdout);
        });
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        if (const auto error = relauncher.relaunch(velvane::app::relaunchCommand(executable, ::getpid()))) {
            std::puts(error->c_str());
            status = 4;
            QCoreApplication::quit();
        }
    });
    const int loop = QCoreApplication::exec();
    return status != 0 ? status : loop;
}
