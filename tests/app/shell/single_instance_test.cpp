// The single-instance rule on the real executable: a second launch asks the running one to
// come forward and exits 0, two launches at the same moment leave exactly one running, a live
// holder's old lock is still its own, and a lock left by a dead process is taken over. The
// lock lives only in a folder no other user may write: one planted in the shared temporary
// folder (or a runtime folder open to others) stops nothing. A hostile settings file (a link
// to /dev/zero or to a named pipe, a pipe, a huge file, garbage) neither stops start-up nor
// leaves the lock held: it is moved aside and said in the day log, and a later launch finds
// the running instance.
//
// Each case runs the application offscreen with a private runtime, config and log folder.
// The bounds below only keep a broken build from hanging the run; nothing is timed.

#include "app/shell/helpers/app_processes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QProcess>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

    // Another user's lock where the old rule looked: the shared temporary folder when
    // XDG_RUNTIME_DIR is unset, or a runtime folder anyone may write. It names a live process
    // of the name it gives, so it never looks stale.
    void aLockPlantedInASharedFolderStopsNothing_data() {
        QTest::addColumn<bool>("runtimeSet");
        QTest::newRow("no XDG_RUNTIME_DIR") << false;
        QTest::newRow("a runtime folder open to all") << true;
    }
    void aLockPlantedInASharedFolderStopsNothing() {
        QFETCH(bool, runtimeSet);
        const QString shared = dir_->path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(shared.toLocal8Bit().constData(), 01777) == 0);
        QProcess planter;
        planter.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(planter.waitForStarted(kBoundMs));
        const QString planted = shared + QStringLiteral("/velvane-host-%1.lock").arg(::getuid());
        QFile lock(planted);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(planter.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        QProcessEnvironment environment = dir_->environment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (runtimeSet) environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
        environment.insert(QStringLiteral("TMPDIR"), shared);
        environment.insert(QStringLiteral("XDG_STATE_HOME"), dir_->path(QStringLiteral("state")));
        const QString own = dir_->path(QStringLiteral("state/velvane/run"));
        const QString ownSocket = own + QStringLiteral("/velvane-host-%1.socket").arg(::getuid());
        QProcess& first = launch(environment);
        QVERIFY2(waitUntil([&] { return QFile::exists(ownSocket) || first.state() == QProcess::NotRunning; }),
                 qPrintable(output(first)));
        QCOMPARE(first.state(), QProcess::Running);
        // The folder is this user's alone.
        struct stat info {};
        QCOMPARE(::stat(own.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(info.st_uid, ::geteuid());
        // A later launch finds the running one there.
        QProcess& second = launch(environment);
        QVERIFY(second.waitForFinished(kBoundMs));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitUntil([&] { return output(first).contains("Activated by a second launch"); }),
                 qPrintable(output(first)));
        planter.kill();
        planter.waitForFinished(kBoundMs);
    }

    void aHostileSettingsFileNeitherStopsStartUpNorHoldsTheLock_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("garbage") << QStringLiteral("garbage") << QStringLiteral("is not valid JSON");
        QTest::newRow("a link to /dev/zero") << QStringLiteral("zero") << QStringLiteral("a character device");
        QTest::newRow("a link to a named pipe") << QStringLiteral("pipe link") << QStringLiteral("a named pipe");
        QTest::newRow("a named pipe") << QStringLiteral("pipe") << QStringLiteral("a named pipe");
        QTest::newRow("5 MiB") << QStringLiteral("huge") << QStringLiteral("larger than 4 MiB");
    }
    void aHostileSettingsFileNeitherStopsStartUpNorHoldsTheLock() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString file = dir_->path(QStringLiteral("config/defaults.json"));
        const QByteArray path = file.toLocal8Bit();
        if (kind == QStringLiteral("garbage")) {
            writeFile(file, "{\"velvane.partyName\": ");
        } else if (kind == QStringLiteral("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        } else if (kind == QStringLiteral("pipe link")) {
            const QString pipe = dir_->path(QStringLiteral("pipe"));
            QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
            QVERIFY(QFile::link(pipe, file));
        } else if (kind == QStringLiteral("pipe")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else {
            writeFile(file, "{\"velvane.partyName\": \"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}");
        }
        // Leftovers of a save killed midway go at the same start.
        writeFile(file + QStringLiteral(".tmp-Ab12Cd"), "{\"vel");

        QProcess& first = launch();
        QVERIFY2(waitUntil([&] { return QFile::exists(socketPath()) || first.state() == QProcess::NotRunning; }),
                 qPrintable(output(first)));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY2(waitUntil([&] { return dayLogText().contains(QStringLiteral("moved to ") + file + ".corrupt-"); }),
                 qPrintable(dayLogText()));
        QVERIFY2(dayLogText().contains(said), qPrintable(dayLogText()));
        QVERIFY(dayLogText().contains(QStringLiteral("removed 1 temporary file(s)")));
        QVERIFY(!QFile::exists(file + QStringLiteral(".tmp-Ab12Cd")));
        const QStringList aside = QDir(dir_->path(QStringLiteral("config")))
                                      .entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        // The lock is the running instance's: a later launch brings it forward.
        QProcess& second = launch();
        QVERIFY(second.waitForFinished(kBoundMs));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitUntil([&] { return output(first).contains("Activated by a second launch"); }),
                 qPrintable(output(first)));
    }

private:
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    QString lockPath() const { return dir_->lockPath(); }
    QString socketPath() const { return dir_->socketPath(); }

    QProcess& launch() { return launch(dir_->environment()); }
    QProcess& launch(const QProcessEnvironment& environment) {
        auto process = std::make_unique<QProcess>();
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

    QString dayLogText() const { return dir_->dayLogText(); }

    std::unique_ptr<velvane::testing::AppFolders> dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::map<QProcess*, QByteArray> collected_;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)

#include "single_instance_test.moc"
