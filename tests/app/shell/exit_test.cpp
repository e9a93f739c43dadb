// Ending the application by a signal, in processes: the application (as runApplication runs
// it, with a live party on loopback: velvane_party_fixture) gets SIGTERM, SIGINT or SIGHUP
// while a scripted phone listens to red and a scripted DJ holds blue. Before the process exits
// the party ends as "End party" ends it: the DJ is told its seat ended because the party
// ended, the phone is told no channel is live, the day log says why the application quit and
// has the party's end line, and the process exits with status 0.
//
// The bounds below only keep a broken build from hanging the run; the time the end took is
// printed, not asserted.

#include "app/shell/helpers/app_processes.h"
#include "network/helpers/scripted_peer.h"
#include "protocol/dj_decision.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <memory>

#include <signal.h>

namespace {

using namespace std::chrono_literals;
using velvane::network::testing::messagesOf;
using velvane::network::testing::ScriptedPeer;
using velvane::protocol::VelvaneMessage;
using velvane::testing::waitUntil;

const QString kFixture = QStringLiteral(VELVANE_PARTY_FIXTURE);
constexpr int kBoundMs = velvane::testing::kProcessBoundMs;

}  // namespace

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<velvane::testing::AppFolders>();
        QVERIFY(dir_->make());
        output_.clear();
    }

    void cleanup() {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(kBoundMs);
        }
        dir_.reset();
    }

    void aSignalEndsThePartyForEveryoneBeforeTheProcessExits_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
        QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
        QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("SIGHUP");
    }

    void aSignalEndsThePartyForEveryoneBeforeTheProcessExits() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        app_.setProcessEnvironment(dir_->environment());
        app_.setProcessChannelMode(QProcess::SeparateChannels);
        app_.start(kFixture, {});
        QVERIFY(app_.waitForStarted(kBoundMs));
        const QRegularExpression portLine(QStringLiteral("^port (\\d+)$"), QRegularExpression::MultilineOption);
        QRegularExpressionMatch match;
        QVERIFY2(waitUntil([&] { return (match = portLine.match(output())).hasMatch(); }), qPrintable(output()));
        const auto port = static_cast<std::uint16_t>(match.captured(1).toUInt());

        // A phone on red, hearing it.
        ScriptedPeer phone;
        phone.target(port);
        phone.hello("Exit phone", 2);
        phone.subscribe(0);
        QVERIFY2(phone.receiveKind<VelvaneMessage::Audio>().has_value(), "the phone hears red");
        QVERIFY(waitUntil([&] { return output().contains(QStringLiteral("guests 1")); }));

        // A DJ asking until it is seated on blue.
        ScriptedPeer booth;
        booth.target(port);
        std::optional<VelvaneMessage::DJDecision> seated;
        QVERIFY(waitUntil([&] {
            booth.djHello("Exit booth");
            seated = booth.receiveKind<VelvaneMessage::DJDecision>(200ms);
            return seated.has_value();
        }));
        QCOMPARE(seated->status, velvane::protocol::rawValue(velvane::protocol::DJDecisionStatus::approved));
        QCOMPARE(seated->channel, std::uint8_t{2});
        QVERIFY(waitUntil([&] { return output().contains(QStringLiteral("dj seated")); }));
        (void)phone.collect(100ms);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(static_cast<pid_t>(app_.processId()), signal), 0);
        QVERIFY(app_.waitForFinished(kBoundMs));
        qInfo("%s: the process ended %lld ms after the signal", qPrintable(name),
              static_cast<long long>(clock.elapsed()));
        QCOMPARE(app_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app_.exitCode(), 0);

        // The phone: no channel live any more.
        const auto live = messagesOf<VelvaneMessage::HostChannelsLive>(phone.collect(300ms));
        QVERIFY2(!live.empty(), "the phone was told which channels are live");
        QCOMPARE(live.back().channelsLive, std::uint8_t{0});
        // The DJ: its seat on blue ended because the party ended.
        const auto decisions = messagesOf<VelvaneMessage::DJDecision>(booth.collect(300ms));
        QVERIFY2(!decisions.empty(), "the DJ was told");
        QCOMPARE(decisions.back().status, velvane::protocol::rawValue(velvane::protocol::DJDecisionStatus::seatEnded));
        QCOMPARE(decisions.back().reason, velvane::protocol::rawValue(velvane::protocol::DJDecisionReason::partyEnded));
        QCOMPARE(decisions.back().channel, std::uint8_t{2});

        // The day log: why, then the party's end with its figures.
        const QString log = dir_->dayLogText();
        const qsizetype quit = log.indexOf(QStringLiteral("Quit: ") + name);
        const QRegularExpression endLine(QStringLiteral("party end name=.* duration_s=\\d+ peak=1\\n"));
        const QRegularExpressionMatch end = endLine.match(log);
        QVERIFY2(quit >= 0, qPrintable(log));
        QVERIFY2(end.hasMatch(), qPrintable(log.right(400)));
        QVERIFY(quit < end.capturedStart());
    }

private:
    QString output() {
        output_ += app_.readAllStandardOutput();
        return QString::fromUtf8(output_);
    }

    std::unique_ptr<velvane::testing::AppFolders> dir_;
    QProcess app_;
    QByteArray output_;
};

QTEST_GUILESS_MAIN(ExitTest)

#include "exit_test.moc"
