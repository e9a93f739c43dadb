// The single-instance rule on the real executable: a second launch asks the running one to
// come forward and exits 0, two launches at the same moment leave exactly one running, a live
// holder's old lock is still its own, and a lock left by a dead process is taken over.
//
// Each case runs the application offscreen with a private runtime, config and log folder.
// The bounds below only keep a broken build from hanging the run; nothing is timed.

#include "app/helpers/app_processes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QProcess>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

namespace {

using velvane::testing::waitUntil;

const QString kExecutable = QStringLiteral(VELVANE_HOST_EXECUTABLE);
constexpr int kBoundMs = velvane::testing::kProcessBoundMs;

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<velvane::testing::AppFolders>();
        QVERIFY(dir_->make());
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
    QString lockPath() const { return dir_->lockPath(); }
    QString socketPath() const { return dir_->socketPath(); }

    QProcess& launch() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(dir_->environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(kExecutable, {});
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    QString output(QProcess& process) {
        collected_[&process] += process.readAll();
        return QString::fromUtf8(collected_[&process]);
    }

    QString dayLogText() const { return dir_->dayLogText(); }

    std::unique_ptr<velvane::testing::AppFolders> dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::map<QProcess*, QByteArray> collected_;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)

#include "single_instance_test.moc"
