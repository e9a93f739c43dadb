#pragma once
// The signals that ask the application to end (SIGTERM, SIGINT, SIGHUP), brought onto the GUI
// thread's event loop. The handler only writes the signal's number into a pipe (write(2) is
// async-signal-safe; errno is kept as it was); a socket notifier on the GUI thread reads the
// pipe and emits received(). Nothing else runs inside the handler.
//
// The signal mask is left alone, so processes the application starts get the default
// dispositions back when they exec. One instance per process: it installs the handlers when
// made and puts the previous dispositions back when destroyed.
//
// GUI thread.

#include <QObject>
#include <QString>

#include <array>
#include <memory>

#include <signal.h>

class QSocketNotifier;

namespace velvane::app {

class ExitSignals : public QObject {
    Q_OBJECT

public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // False when the pipe could not be made: the signals keep their default action (the
    // process ends at once), as before.
    [[nodiscard]] bool installed() const { return notifier_ != nullptr; }

    // "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for any other.
    [[nodiscard]] static QString name(int signal);

signals:
    // One per signal received, in the order they came.
    void received(int signal);

private:
    void readPipe();

    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, 3> previous_{};
};

}  // namespace velvane::app
