// "Quit and Reopen" on the real executable: the old process keeps its lock and answers later
// launches while it closes, so the new one must wait for it to end before its single-instance
// check, or it would find the old one, ask it to come forward and exit. The new process is
// started by argument list from a path with blanks, quotes and a dollar sign.
//
// The bounds below only keep a broken build from hanging the run; nothing is timed.

#include "app/shell/helpers/app_processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

using velvane::testing::waitUntil;

const QString kExecutable = QStringLiteral(VELVANE_HOST_EXECUTABLE);
const QString kFixture = QStringLiteral(VELVANE_RELAUNCH_FIXTURE);
constexpr int kBoundMs = velvane::testing::kProcessBoundMs;
// How long the old process keeps running after it started the new one: long enough for the new
// one to reach its single-instance check if it did not wait.
constexpr int kLingerMs = 1500;

bool alive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0); }

}  // namespace

class RelaunchTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<velvane::testing::AppFolders>();
        QVERIFY(dir_->make());
    }

    void cleanup() {
        // The relaunched application is not our child: it is ended by its id.
        if (relaunched_ > 0 && alive(relaunched_)) {
            ::kill(static_cast<pid_t>(relaunched_), SIGTERM);
            waitUntil([&] { return !alive(relaunched_); }, 10000);
            if (alive(relaunched_)) ::kill(static_cast<pid_t>(relaunched_), SIGKILL);
        }
        relaunched_ = 0;
        for (auto* process : {&old_, &third_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kBoundMs);
            }
        }
        dir_.reset();
    }

    void theReopenedInstanceWaitsForTheOldOneAndStaysUp() {
        // A path that a shell would split, unquote or expand.
        const QString folder = dir_->path(QStringLiteral("it's a \"test\" $HOME dir"));
        QVERIFY(QDir().mkpath(folder));
        const QString executable = folder + QStringLiteral("/Velvane Host");
        QVERIFY(QFile::link(kExecutable, executable));

        old_.setProcessEnvironment(dir_->environment());
        old_.setProcessChannelMode(QProcess::MergedChannels);
        old_.start(kFixture, {executable, QString::number(kLingerMs)});
        QVERIFY(old_.waitForStarted(kBoundMs));
        const qint64 oldPid = old_.processId();
        QVERIFY(old_.waitForFinished(kBoundMs));
        const QString said = QString::fromUtf8(old_.readAll());
        QCOMPARE(old_.exitCode(), 0);
        QVERIFY2(said.contains(QStringLiteral("Relaunch: started")), qPrintable(said));
        // The new process never asked the old one to come forward.
        QVERIFY2(!said.contains(QStringLiteral("activated")), qPrintable(said));

        // The new process holds the lock now, and answers a later launch.
        QVERIFY2(waitUntil([&] {
                     relaunched_ = lockHolder();
                     return relaunched_ > 0 && relaunched_ != oldPid && alive(relaunched_) &&
                            QFile::exists(dir_->socketPath());
                 }),
                 "the relaunched application took the single-instance lock");
        third_.setProcessEnvironment(dir_->environment());
        third_.start(kExecutable, {});
        QVERIFY(third_.waitForFinished(kBoundMs));
        QCOMPARE(third_.exitCode(), 0);
        QVERIFY(alive(relaunched_));
        QCOMPARE(lockHolder(), relaunched_);
        QVERIFY(dir_->dayLogText().contains(QStringLiteral("Activated by a second launch")));
    }

private:
    // The pid written in the lock file, 0 when there is none.
    qint64 lockHolder() const {
        QFile lock(dir_->lockPath());
        if (!lock.open(QIODevice::ReadOnly)) return 0;
        return lock.readLine().trimmed().toLongLong();
    }

    std::unique_ptr<velvane::testing::AppFolders> dir_;
    QProcess old_;
    QProcess third_;
    qint64 relaunched_ = 0;
};

QTEST_GUILESS_MAIN(RelaunchTest)

#include "relaunch_test.moc"
