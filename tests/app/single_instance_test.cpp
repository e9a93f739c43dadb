// The single-instance rule on the real executable: a second launch asks the running one to
// come forward and exits 0, two launches at the same moment leave exactly one running, a live
// holder's old lock is still its own, and a lock left by a dead process is taken over.
//
// Each case runs the application offscreen with a private runtime, config and log folder.
// The bounds below only keep a broken build from hanging the run; nothing is timed.

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

const QString kExecutable = QStringLiteral(VELVANE_HOST_EXECUTABLE);
constexpr int kBoundMs = 30000;

bool waitUntil(const std::function<bool()>& condition, int boundMs = kBoundMs) {
    QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        for (const char* sub : {"runtime", "config", "logs"}) QVERIFY(QDir(dir_->path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void cleanup() {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kBoundMs);
            }
        }
        processes_.clear();
        dir_.reset();
    }

    void secondLaunchActivatesTheFirstAndExitsZero() {
        QProcess& first = launch();
        QVERIFY2(waitUntil([&] { return QFile::exists(socketPath()); }), "the first launch listens");
        QElapsedTimer clock;
        clock.start();
        QProcess& second = launch();
        QVERIFY(second.waitForFinished(kBoundMs));
        // Printed, not asserted: the aim is well under 2 s.
        qInfo("the second launch exited after %lld ms", static_cast<long long>(clock.elapsed()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitUntil([&] { return output(first).contains("Activated by a second launch"); }),
                 qPrintable(output(first)));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(dayLogText().contains("Activated by a second launch"));
    }

    void twoLaunchesAtOnceLeaveOne() {
        QProcess& a = launch();
        QProcess& b = launch();
        QVERIFY(waitUntil([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; }));
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = &ended == &a ? b : a;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        // The survivor keeps running: it answers a third launch.
        QVERIFY(waitUntil([&] { return QFile::exists(socketPath()); }));
        QProcess& third = launch();
        QVERIFY(third.waitForFinished(kBoundMs));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);
    }

    // The application runs for hours: a lock file's age alone never frees it.
    void anOldLockOfARunningProcessStillHolds() {
        QProcess& first = launch();
        QVERIFY(waitUntil([&] { return QFile::exists(socketPath()); }));
        QFile lock(lockPath());
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        lock.close();
        QProcess& second = launch();
        QVERIFY(second.waitForFinished(kBoundMs));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitUntil([&] { return output(first).contains("Activated by a second launch"); }),
                 qPrintable(output(first)));
    }

    void aLockLeftByADeadProcessIsTakenOver() {
        QProcess gone;
        gone.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(gone.waitForStarted(kBoundMs));
        const qint64 pid = gone.processId();
        gone.kill();
        QVERIFY(gone.waitForFinished(kBoundMs));
        QFile lock(lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + "\nVelvaneHost\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        QProcess& first = launch();
        QVERIFY2(waitUntil([&] { return QFile::exists(socketPath()) || first.state() == QProcess::NotRunning; }),
                 qPrintable(output(first)));
        QCOMPARE(first.state(), QProcess::Running);
        QProcess& second = launch();
        QVERIFY(second.waitForFinished(kBoundMs));
        QCOMPARE(second.exitCode(), 0);
    }

private:
    QString runtime() const { return dir_->filePath(QStringLiteral("runtime")); }
    QString lockPath() const { return runtime() + QStringLiteral("/velvane-host-%1.lock").arg(::getuid()); }
    QString socketPath() const { return runtime() + QStringLiteral("/velvane-host-%1.socket").arg(::getuid()); }

    QProcess& launch() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        environment.insert(QStringLiteral("VELVANE_CONFIG_DIR"), dir_->filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("VELVANE_LOG_DIR"), dir_->filePath(QStringLiteral("logs")));
        // No sound server or DNS-SD daemon is needed to show the chooser.
        environment.remove(QStringLiteral("PULSE_SERVER"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(kExecutable, {});
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    QString output(QProcess& process) {
        collected_[&process] += process.readAll();
        return QString::fromUtf8(collected_[&process]);
    }

    QString dayLogText() const {
        QString text;
        for (const QFileInfo& file : QDir(dir_->filePath(QStringLiteral("logs"))).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly)) text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::map<QProcess*, QByteArray> collected_;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)

#include "single_instance_test.moc"
