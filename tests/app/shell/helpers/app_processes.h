#pragma once
// What the tests that run the real executable share: a bounded wait that keeps the event loop
// turning, and a private set of folders (runtime, config, logs) with the environment that
// points the application at them, offscreen and without a sound server.
//
// Test thread (the one with the QCoreApplication).

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include "platform/helpers/hang_bound.h"

#include <functional>

#include <unistd.h>

namespace velvane::testing {

// Only keeps a broken build from hanging the run; nothing is timed.
inline constexpr int kProcessBoundMs = kHangBoundMs;

inline bool waitUntil(const std::function<bool()>& condition, int boundMs = kProcessBoundMs) {
    QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

class AppFolders {
public:
    // False when the folders could not be made.
    [[nodiscard]] bool make() {
        if (!dir_.isValid()) return false;
        for (const char* sub : {"runtime", "config", "logs"}) {
            if (!QDir(dir_.path()).mkpath(QLatin1String(sub))) return false;
        }
        return QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    [[nodiscard]] QString path(const QString& name) const { return dir_.filePath(name); }
    [[nodiscard]] QString runtime() const { return path(QStringLiteral("runtime")); }
    [[nodiscard]] QString lockPath() const {
        return runtime() + QStringLiteral("/velvane-host-%1.lock").arg(::getuid());
    }
    [[nodiscard]] QString socketPath() const {
        return runtime() + QStringLiteral("/velvane-host-%1.socket").arg(::getuid());
    }

    [[nodiscard]] QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        environment.insert(QStringLiteral("VELVANE_CONFIG_DIR"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("VELVANE_LOG_DIR"), path(QStringLiteral("logs")));
        // No sound server or DNS-SD daemon is needed to show the chooser.
        environment.remove(QStringLiteral("PULSE_SERVER"));
        return environment;
    }

    // Every day-log file the application wrote, one after the other.
    [[nodiscard]] QString dayLogText() const {
        QString text;
        for (const QFileInfo& file : QDir(path(QStringLiteral("logs"))).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly)) text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

private:
    QTemporaryDir dir_;
};

}  // namespace velvane::testing
