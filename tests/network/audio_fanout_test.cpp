#include "network/audio_fanout.h"

#include "platform/thread_queue.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace velvane::network {
namespace {

FanoutDestination dest(std::uint16_t port) {
    const auto address = *sockaddrFromHostPort("127.0.0.1", port);
    return {nullptr, UDPSocket::KernelAddress{address, sockaddrLength(address)}};
}

// Takes every batch the fan-out hands to the kernel; answers as scripted, and moves the clock
// through the waits as the system's would pass.
class RecordingTransmitter final : public DatagramTransmitter {
public:
    struct Sent {
        std::uint8_t tag;  // the fragment index
        std::size_t bytes;
        std::uint16_t port;
        friend bool operator==(const Sent&, const Sent&) = default;
    };
    // One call's answer: take up to `accept` messages, or (accept 0) fail with `error`.
    struct Answer {
        int accept = 0;
        int error = 0;
    };
    static Answer take(int n) { return {n, 0}; }
    static Answer fail(int error) { return {0, error}; }

    explicit RecordingTransmitter(platform::ManualClock* clock = nullptr) : clock_(clock) {}

    int sendBatch(UDPSocket*, std::span<mmsghdr> messages) override {
        batches += 1;
        if (watched) fromWatched.push_back(watched->isCurrent());
        Answer answer{static_cast<int>(messages.size()), failWith};
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        } else if (failWith != 0) {
            answer.accept = 0;
        }
        if (answer.accept <= 0) {
            attempted.fetch_add(1);
            errno = answer.error;
            return -1;
        }
        const auto n = std::min<std::size_t>(messages.size(), static_cast<std::size_t>(answer.accept));
        for (auto& message : messages.first(n)) {
            const auto& iov = message.msg_hdr.msg_iov[0];
            const auto* bytes = static_cast<const std::uint8_t*>(iov.iov_base);
            sockaddr_storage to{};
            std::memcpy(&to, message.msg_hdr.msg_name, message.msg_hdr.msg_namelen);
            // The fragment index and the sequence, where the audio packet fields put them.
            sent.push_back({bytes[22], iov.iov_len, sockaddrPort(to)});
            sequences.push_back(static_cast<std::uint32_t>(bytes[10] | bytes[11] << 8 | bytes[12] << 16 | bytes[13] << 24));
        }
        attempted.fetch_add(n);
        return static_cast<int>(n);
    }
    bool waitWritable(UDPSocket*, std::chrono::milliseconds timeout) override {
        waits.push_back(timeout);
        if (!roomAppears && clock_) clock_->advance(timeout);
        return roomAppears;
    }
    void backOff(std::chrono::microseconds duration) override {
        backOffs.push_back(duration);
        if (clock_) clock_->advance(duration);
    }

    std::vector<Sent> sent;
    std::vector<std::uint32_t> sequences;  // of each sent datagram's frame
    std::deque<Answer> script;  // the answers of the next calls, in order
    int failWith = 0;           // once the script is done, every call fails with this (0: takes all)
    bool roomAppears = true;    // what a wait for room answers
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::chrono::microseconds> backOffs;
    std::atomic<std::uint64_t> attempted{0};
    std::size_t batches = 0;
    // When set: whether each call came from this queue.
    const platform::TaskQueue* watched = nullptr;
    std::vector<bool> fromWatched;

private:
    platform::ManualClock* clock_;
};

// A frame of the channel whose datagrams have these sizes (each at least the 26 header bytes,
// all but the last the same size).
std::shared_ptr<const FrameDatagrams> datagrams(std::initializer_list<std::size_t> sizes, std::uint8_t channel = 0,
                                                std::uint32_t sequence = 0) {
    const std::size_t header = protocol::kAudioDatagramHeaderBytes;
    std::size_t payload = 0;
    for (auto size : sizes) payload += size - header;
    auto frame = std::make_shared<FrameDatagrams>(static_cast<protocol::VelvaneChannel>(channel), sequence, 0,
                                                  *sizes.begin() - header);
    const auto room = frame->payloadRoom(payload);
    std::fill(room.begin(), room.end(), std::uint8_t{0x5A});
    EXPECT_TRUE(frame->finish(payload, 1));
    EXPECT_EQ(frame->count(), sizes.size());
    return frame;
}

class FanoutTest : public ::testing::Test {
protected:
    using Sent = RecordingTransmitter::Sent;

    FanoutTest()
        : queue_(loop_.makeQueue("com.corvant.velvane.host.send")),
          transmitter_(std::make_shared<RecordingTransmitter>(&loop_.clock())),
          fanout_(AudioFanout::create(queue_, loop_.clock(), transmitter_)),
          sent_(transmitter_->sent) {}
    using Answer = RecordingTransmitter::Answer;
    static Answer take(int n) { return RecordingTransmitter::take(n); }
    static Answer fail(int error) { return RecordingTransmitter::fail(error); }

    void setRed(std::vector<std::uint16_t> ports) {
        std::array<DestinationList, 3> lists;
        for (auto p : ports) lists[0].push_back(dest(p));
        fanout_->setDestinations(std::move(lists), {{0, static_cast<std::int64_t>(ports.size())}, {1, 0}, {2, 0}}, 0);
    }

    platform::VirtualTimeLoop loop_;
    platform::TaskQueue& queue_;
    std::shared_ptr<RecordingTransmitter> transmitter_;
    std::shared_ptr<AudioFanout> fanout_;
    std::vector<Sent>& sent_;
};

TEST_F(FanoutTest, ChannelWithoutDestinationsQueuesNothing) {
    setRed({});
    fanout_->send(datagrams({100}));
    fanout_->send(datagrams({100}, 1));
    EXPECT_EQ(loop_.pendingCount(), 0u);
    loop_.runDue();
    EXPECT_TRUE(sent_.empty());
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.queueDepth, 0);
    EXPECT_EQ(metrics.packetsSent, 0u);
    EXPECT_EQ(metrics.queueDropped, 0u);
}

// Each destination gets its fragments of the frame in a row, so a frame reaches a guest as
// soon as possible and a send cut short leaves at most one guest waiting for the rest.
TEST_F(FanoutTest, SendsEachDestinationItsFragmentsInARowInOneBatch) {
    setRed({1001, 1002, 1003});
    fanout_->send(datagrams({1200, 300}));
    loop_.runDue();
    const std::vector<Sent> expected{{0, 1200, 1001}, {1, 300, 1001}, {0, 1200, 1002},
                                     {1, 300, 1002},  {0, 1200, 1003}, {1, 300, 1003}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(transmitter_->batches, 1u);
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.bytesSent, 4500u);
    EXPECT_EQ(metrics.packetsSent, 6u);
    EXPECT_EQ(metrics.sendErrors, 0u);
    EXPECT_EQ(metrics.queueDepth, 0);
    EXPECT_EQ(metrics.guestsByChannel.at(0), 3);
}

// The sent counts and the rate are what the system accepted; what it refused is counted in
// sendErrors only.
TEST_F(FanoutTest, OnlyWhatTheSystemAcceptedCountsAsSent) {
    const auto windowStart = loop_.clock().nowNs();  // the fan-out's creation
    setRed({1001, 1002, 1003});
    transmitter_->failWith = EPERM;
    fanout_->send(datagrams({1200, 300}));
    loop_.runDue();
    EXPECT_EQ(transmitter_->attempted.load(), 6u);
    auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.bytesSent, 0u);
    EXPECT_EQ(metrics.packetsSent, 0u);
    EXPECT_EQ(metrics.sendErrors, 6u);

    // One destination taken whole, one refused, one cut short by a full link.
    transmitter_->failWith = 0;
    transmitter_->roomAppears = false;
    transmitter_->script = {take(2), fail(EPERM), fail(EPERM), take(1)};
    transmitter_->failWith = EAGAIN;
    fanout_->send(datagrams({1200, 300}));
    loop_.runDue();
    metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 3u);
    EXPECT_EQ(metrics.bytesSent, 1500u + 1200u);
    EXPECT_EQ(metrics.sendErrors, 6u + 3u);
    loop_.advance(std::chrono::seconds(1));
    const double seconds = static_cast<double>(loop_.clock().nowNs() - windowStart) / 1e9;
    EXPECT_DOUBLE_EQ(fanout_->metricsSnapshot().bitsPerSecond, 2700.0 * 8 / seconds);
}

// A full send buffer is waited out, within one frame period, and sending resumes where it
// stopped: nothing is lost on the way.
TEST_F(FanoutTest, AFullSendBufferIsWaitedOutAndSendingResumes) {
    setRed({1001, 1002});
    transmitter_->script = {fail(EAGAIN), take(1), fail(EAGAIN)};
    fanout_->send(datagrams({100, 50}));
    loop_.runDue();
    const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1002}, {1, 50, 1002}};
    EXPECT_EQ(sent_, expected);
    // At the start of a destination the sender waits for the send buffer's signal; within a
    // frame it pauses instead (the signal comes only once the buffer is half empty).
    ASSERT_EQ(transmitter_->waits.size(), 1u);
    EXPECT_GT(transmitter_->waits[0].count(), 0);
    EXPECT_LE(transmitter_->waits[0], AudioFanout::kRoomWait);
    EXPECT_EQ(transmitter_->backOffs.size(), 1u);
    EXPECT_EQ(fanout_->metricsSnapshot().sendErrors, 0u);
}

// A full interface queue (ENOBUFS) signals nothing when it drains: the sender pauses a little
// at a time and goes on where it stopped.
TEST_F(FanoutTest, AFullInterfaceQueueIsBackedOffAndSendingResumes) {
    setRed({1001, 1002});
    transmitter_->script = {fail(ENOBUFS), take(3), fail(ENOBUFS), fail(ENOBUFS)};
    fanout_->send(datagrams({100, 50}));
    loop_.runDue();
    const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1002}, {1, 50, 1002}};
    EXPECT_EQ(sent_, expected);
    EXPECT_TRUE(transmitter_->waits.empty());
    ASSERT_EQ(transmitter_->backOffs.size(), 3u);
    for (auto pause : transmitter_->backOffs) {
        EXPECT_GT(pause.count(), 0);
        EXPECT_LE(pause, AudioFanout::kBackOff);
    }
    EXPECT_EQ(fanout_->metricsSnapshot().sendErrors, 0u);
}

// When no room comes within the job's time, its destinations not yet started are refused
// whole and counted; the next job gets its own time. A table of the two ways room runs out.
TEST_F(FanoutTest, NoRoomWithinTheFramePeriodRefusesTheJobsRemainingDestinationsWhole) {
    for (int error : {EAGAIN, ENOBUFS}) {
        SCOPED_TRACE(error == EAGAIN ? "send buffer full" : "interface queue full");
        auto transmitter = std::make_shared<RecordingTransmitter>(&loop_.clock());
        auto& recorder = *transmitter;
        auto fanout = AudioFanout::create(queue_, loop_.clock(), transmitter);
        std::array<DestinationList, 3> lists;
        for (std::uint16_t port : {1001, 1002, 1003}) lists[0].push_back(dest(port));
        fanout->setDestinations(std::move(lists), {{0, 3}}, 0);
        recorder.roomAppears = false;
        recorder.script = {take(2)};
        recorder.failWith = error;
        fanout->send(datagrams({100, 50}));
        loop_.runDue();
        // The first destination got its frame; the others nothing.
        const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}};
        EXPECT_EQ(recorder.sent, expected);
        EXPECT_EQ(fanout->metricsSnapshot().sendErrors, 4u);
        const auto calls = recorder.batches;

        fanout->send(datagrams({30}));
        loop_.runDue();
        EXPECT_GT(recorder.batches, calls);
        EXPECT_EQ(fanout->metricsSnapshot().sendErrors, 7u);
        EXPECT_EQ(fanout->metricsSnapshot().packetsSent, 2u);
    }
}

// Under a lasting overload each job begins where the one before ran out of time, so the loss
// goes round the guests: ten jobs with room for three datagrams each give each of ten guests
// three frames, not the first three guests all ten.
TEST_F(FanoutTest, EachJobBeginsWhereTheLastRanOutOfTime) {
    std::vector<std::uint16_t> ports;
    for (std::uint16_t p = 1001; p <= 1010; ++p) ports.push_back(p);
    setRed(ports);
    transmitter_->roomAppears = false;
    for (std::uint32_t job = 0; job < 10; ++job) {
        transmitter_->script = {take(3)};
        transmitter_->failWith = EAGAIN;
        fanout_->send(datagrams({100}, 0, job));
        loop_.runDue();
    }
    std::map<std::uint16_t, int> frames;
    for (const auto& sent : sent_) frames[sent.port] += 1;
    for (auto port : ports) EXPECT_EQ(frames[port], 3) << port;
    // Each in turn: the second job began with the fourth guest.
    ASSERT_GE(sent_.size(), 4u);
    EXPECT_EQ(sent_[3].port, 1004);
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 30u);
    EXPECT_EQ(metrics.sendErrors, 70u);

    // A job sent whole begins where the last one stopped and leaves that place as it was.
    transmitter_->script = {take(3)};
    fanout_->send(datagrams({100}, 0, 10));
    loop_.runDue();
    transmitter_->script.clear();
    transmitter_->failWith = 0;
    fanout_->send(datagrams({100}, 0, 11));
    loop_.runDue();
    transmitter_->script = {take(3)};
    transmitter_->failWith = EAGAIN;
    fanout_->send(datagrams({100}, 0, 12));
    loop_.runDue();
    ASSERT_EQ(sent_.size(), 46u);
    EXPECT_EQ(sent_[30].port, 1001);
    EXPECT_EQ(sent_[33].port, 1004);
    EXPECT_EQ(sent_[42].port, 1003);
    EXPECT_EQ(sent_[43].port, 1004);
}

// A destination the send was cut short in gets the rest of its frame, waiting up to one more
// frame period; no destination after it is started.
TEST_F(FanoutTest, ADestinationCutShortGetsTheRestOfItsFrameAndNoFurtherOneStarts) {
    setRed({1001, 1002, 1003});
    transmitter_->script = {take(3)};
    // Room for the rest comes after the job's own time has run out.
    const int pauses = static_cast<int>(AudioFanout::kRoomWait / AudioFanout::kBackOff) + 5;
    for (int i = 0; i < pauses; ++i) transmitter_->script.push_back(fail(i % 2 == 0 ? EAGAIN : ENOBUFS));
    fanout_->send(datagrams({100, 50}));
    loop_.runDue();
    const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1002}, {1, 50, 1002}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(transmitter_->backOffs.size(), static_cast<std::size_t>(pauses));
    EXPECT_EQ(fanout_->metricsSnapshot().sendErrors, 2u);

    // A link that takes nothing more within that period: the cut frame is counted too.
    transmitter_->script = {take(3)};
    transmitter_->failWith = EAGAIN;
    fanout_->send(datagrams({100, 50}));
    loop_.runDue();
    EXPECT_EQ(sent_.size(), 7u);
    EXPECT_EQ(fanout_->metricsSnapshot().sendErrors, 5u);
}

// A refused datagram may be another peer's error report that the call returned. Peers' reports
// fail the call they meet whatever it is for, and keep coming while peers vanish: a refused
// port's report never counts against the datagram (up to a bound for safety only), an
// unreachable host's up to kReportTries calls in a row, any other refusal twice. A destination
// refused that often gets nothing more of the frame.
TEST_F(FanoutTest, ARefusedDatagramIsTriedAgainAndADestinationRefusedInARowGetsNoMoreOfTheFrame) {
    struct Case {
        const char* name;
        std::deque<Answer> script;
        std::vector<Sent> expected;
        std::uint64_t refused;
    };
    const std::vector<Sent> whole{{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1002},
                                  {1, 50, 1002},  {0, 100, 1003}, {1, 50, 1003}};
    std::deque<Answer> refusedPorts{take(1)};
    for (int i = 0; i < 100; ++i) refusedPorts.push_back(fail(ECONNREFUSED));
    std::deque<Answer> reportsInARow{take(1)};
    for (int i = 0; i < AudioFanout::kReportTries; ++i) reportsInARow.push_back(fail(EHOSTUNREACH));
    const std::vector<Case> cases{
        {"reports of vanished peers",
         {take(1), fail(ECONNREFUSED), fail(ECONNREFUSED), fail(EHOSTUNREACH), take(2), fail(EHOSTUNREACH)},
         whole,
         0},
        {"a stream of refused ports' reports", refusedPorts, whole, 0},
        {"another refusal twice",
         {take(1), fail(ECONNREFUSED), take(1), fail(EPERM), fail(EPERM)},
         {{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1003}, {1, 50, 1003}},
         2},
        {"unreachable hosts' reports on every try", reportsInARow, {{0, 100, 1001}, {0, 100, 1002}, {1, 50, 1002}, {0, 100, 1003}, {1, 50, 1003}}, 1},
    };
    setRed({1001, 1002, 1003});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        const auto refusedBefore = fanout_->metricsSnapshot().sendErrors;
        transmitter_->script = c.script;
        fanout_->send(datagrams({100, 50}));
        loop_.runDue();
        EXPECT_EQ(sent_, c.expected);
        EXPECT_EQ(fanout_->metricsSnapshot().sendErrors - refusedBefore, c.refused);
        EXPECT_TRUE(transmitter_->waits.empty());
    }
}

TEST_F(FanoutTest, ManyDestinationsGoOutInBatchesOfTheBatchSize) {
    std::vector<std::uint16_t> ports;
    for (std::uint16_t p = 0; p < AudioFanout::kBatch + 10; ++p) ports.push_back(static_cast<std::uint16_t>(20000 + p));
    setRed(ports);
    fanout_->send(datagrams({100}));
    loop_.runDue();
    ASSERT_EQ(sent_.size(), ports.size());
    EXPECT_EQ(transmitter_->batches, 2u);
    for (std::size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(sent_[i].port, ports[i]);
}

TEST_F(FanoutTest, FullQueueDropsTheOldestJob) {
    setRed({2000});
    // Thirteen jobs before the send queue gets to run: the first is dropped.
    for (std::uint8_t i = 0; i < 13; ++i) {
        fanout_->send(datagrams({30}, 0, i));
    }
    auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.queueDepth, 12);
    EXPECT_EQ(metrics.queueDropped, 1u);
    loop_.runDue();
    ASSERT_EQ(sent_.size(), 12u);
    for (std::size_t i = 0; i < sent_.size(); ++i) EXPECT_EQ(transmitter_->sequences[i], i + 1);  // job order kept
    metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.queueDepth, 0);
    // An idle fan-out schedules a new drain for the next job.
    fanout_->send(datagrams({30}));
    EXPECT_EQ(loop_.pendingCount(), 1u);
    loop_.runDue();
    EXPECT_EQ(sent_.size(), 13u);
}

// A job is one 20 ms period: the channels' frames handed over together go out in one job, in
// one kernel call when they leave from one socket, channel after channel.
TEST_F(FanoutTest, ThePeriodsFramesOfEveryChannelGoOutAsOneJobInOneBatch) {
    std::array<DestinationList, 3> lists;
    lists[0] = {dest(1001), dest(1002)};
    lists[1] = {dest(2001)};
    lists[2] = {dest(3001), dest(3002)};
    fanout_->setDestinations(std::move(lists), {{0, 2}, {1, 1}, {2, 2}}, 0);
    const std::array<std::shared_ptr<const FrameDatagrams>, 3> period{
        datagrams({1200, 300}, 0, 7), datagrams({100}, 1, 7), datagrams({100}, 2, 7)};
    fanout_->send(period);
    EXPECT_EQ(fanout_->metricsSnapshot().queueDepth, 1);
    EXPECT_EQ(loop_.pendingCount(), 1u);
    loop_.runDue();
    const std::vector<Sent> expected{{0, 1200, 1001}, {1, 300, 1001}, {0, 1200, 1002}, {1, 300, 1002},
                                     {0, 100, 2001},  {0, 100, 3001}, {0, 100, 3002}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(transmitter_->batches, 1u);
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 7u);
    EXPECT_EQ(metrics.bytesSent, 2u * 1500 + 3u * 100);
}

// Frames handed over one by one join the newest waiting job while it has none of their
// channel, so the queue's bound counts periods: thirteen periods of three channels waiting
// drop the oldest period, whole.
TEST_F(FanoutTest, FramesJoinTheNewestWaitingJobAndTheBoundDropsWholePeriods) {
    std::array<DestinationList, 3> lists;
    for (std::size_t c = 0; c < 3; ++c) lists[c] = {dest(static_cast<std::uint16_t>(1000 * (c + 1)))};
    fanout_->setDestinations(std::move(lists), {{0, 1}, {1, 1}, {2, 1}}, 0);
    for (std::uint32_t period = 1; period <= 13; ++period) {
        for (std::uint8_t channel : {2, 0, 1}) fanout_->send(datagrams({100}, channel, period));
    }
    auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.queueDepth, 12);
    EXPECT_EQ(metrics.queueDropped, 1u);
    loop_.runDue();
    ASSERT_EQ(transmitter_->sequences.size(), 36u);
    for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(transmitter_->sequences[i], 2 + i / 3) << i;
    EXPECT_EQ(transmitter_->batches, 12u);

    // A second frame of a channel starts the next job.
    transmitter_->sequences.clear();
    fanout_->send(datagrams({100}, 0, 20));
    fanout_->send(datagrams({100}, 0, 21));
    fanout_->send(datagrams({100}, 1, 21));
    EXPECT_EQ(fanout_->metricsSnapshot().queueDepth, 2);
    loop_.runDue();
    EXPECT_EQ(transmitter_->sequences, (std::vector<std::uint32_t>{20, 21, 21}));
}

// The job's time to wait for room covers its whole period: once spent, the later channels'
// destinations are refused whole too.
TEST_F(FanoutTest, NoRoomWithinThePeriodRefusesTheLaterChannelsOfTheJobWhole) {
    std::array<DestinationList, 3> lists;
    lists[0] = {dest(1001), dest(1002)};
    lists[1] = {dest(2001)};
    fanout_->setDestinations(std::move(lists), {{0, 2}, {1, 1}, {2, 0}}, 0);
    transmitter_->roomAppears = false;
    transmitter_->script = {take(2)};
    transmitter_->failWith = EAGAIN;
    const std::array<std::shared_ptr<const FrameDatagrams>, 2> period{datagrams({100, 50}, 0), datagrams({100}, 1)};
    fanout_->send(period);
    loop_.runDue();
    const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(fanout_->metricsSnapshot().sendErrors, 3u);
    EXPECT_EQ(fanout_->metricsSnapshot().queueDropped, 0u);
}

TEST_F(FanoutTest, QueuedJobsKeepTheDestinationsOfTheirTime) {
    setRed({3001});
    fanout_->send(datagrams({30}));
    setRed({3002});
    fanout_->send(datagrams({30}));
    loop_.runDue();
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0].port, 3001);
    EXPECT_EQ(sent_[1].port, 3002);
}

TEST_F(FanoutTest, RateWindowClosesAfterOneSecond) {
    setRed({4000});
    fanout_->send(datagrams({1000}));
    loop_.runDue();
    EXPECT_EQ(fanout_->metricsSnapshot().bitsPerSecond, 0.0);
    loop_.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(fanout_->metricsSnapshot().bitsPerSecond, 8000.0);
    loop_.advance(std::chrono::seconds(1));
    EXPECT_EQ(fanout_->metricsSnapshot().bitsPerSecond, 0.0);
}

// With the caller's queue given, a period that finds the fan-out idle goes out from that queue
// at once; the send queue is not woken. It never waits there: what finds no room goes on from
// the send queue, and while the send queue has work the caller's periods queue behind it.
class CallerFanoutTest : public ::testing::Test {
protected:
    using Sent = RecordingTransmitter::Sent;
    using Answer = RecordingTransmitter::Answer;
    static Answer take(int n) { return RecordingTransmitter::take(n); }
    static Answer fail(int error) { return RecordingTransmitter::fail(error); }

    CallerFanoutTest()
        : sendQueue_(loop_.makeQueue("com.corvant.velvane.host.send")),
          audio_(loop_.makeQueue("com.corvant.velvane.host.audio")),
          transmitter_(std::make_shared<RecordingTransmitter>(&loop_.clock())),
          fanout_(AudioFanout::create(sendQueue_, loop_.clock(), transmitter_, &audio_)),
          sent_(transmitter_->sent) {
        transmitter_->watched = &audio_;
    }

    void setRed(std::size_t count, std::uint16_t firstPort) {
        std::array<DestinationList, 3> lists;
        for (std::size_t i = 0; i < count; ++i) lists[0].push_back(dest(static_cast<std::uint16_t>(firstPort + i)));
        fanout_->setDestinations(std::move(lists), {{0, static_cast<std::int64_t>(count)}, {1, 0}, {2, 0}}, 0);
    }
    // Hands a frame over on the caller's queue; runs nothing of the send queue.
    void sendFromCaller(std::shared_ptr<const FrameDatagrams> frame) {
        audio_.sync([&] { fanout_->send(frame); });
    }
    [[nodiscard]] std::size_t fromCaller() const {
        return static_cast<std::size_t>(std::count(transmitter_->fromWatched.begin(), transmitter_->fromWatched.end(), true));
    }

    platform::VirtualTimeLoop loop_;
    platform::TaskQueue& sendQueue_;
    platform::TaskQueue& audio_;
    std::shared_ptr<RecordingTransmitter> transmitter_;
    std::shared_ptr<AudioFanout> fanout_;
    std::vector<Sent>& sent_;
};

TEST_F(CallerFanoutTest, AnIdleFanoutSendsASmallPeriodFromTheCallersQueue) {
    setRed(3, 1001);
    sendFromCaller(datagrams({1200, 300}, 0, 5));
    const std::vector<Sent> expected{{0, 1200, 1001}, {1, 300, 1001}, {0, 1200, 1002},
                                     {1, 300, 1002},  {0, 1200, 1003}, {1, 300, 1003}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(transmitter_->fromWatched, std::vector<bool>{true});
    EXPECT_EQ(loop_.pendingCount(), 0u);  // nothing for the send queue
    auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 6u);
    EXPECT_EQ(metrics.bytesSent, 4500u);
    EXPECT_EQ(metrics.queueDepth, 0);

    // A larger one is the send queue's.
    setRed(AudioFanout::kCallerJobLimit + 1, 20000);
    sendFromCaller(datagrams({100}, 0, 6));
    EXPECT_EQ(sent_.size(), 6u);
    EXPECT_EQ(loop_.pendingCount(), 1u);
    loop_.runDue();
    EXPECT_EQ(sent_.size(), 6u + AudioFanout::kCallerJobLimit + 1);
    EXPECT_EQ(fromCaller(), 1u);
    metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 6u + AudioFanout::kCallerJobLimit + 1);
    EXPECT_EQ(metrics.sendErrors, 0u);
}

TEST_F(CallerFanoutTest, NoRoomOnTheCallersQueueHandsTheRestToTheSendQueueWhichWaitsForIt) {
    setRed(2, 1001);
    // The caller gets the first fragment out, then the buffer is full: it stops there, inside
    // the first destination's frame.
    transmitter_->script = {take(1), fail(EAGAIN), fail(EAGAIN)};
    sendFromCaller(datagrams({100, 50}));
    EXPECT_EQ(sent_, (std::vector<Sent>{{0, 100, 1001}}));
    EXPECT_TRUE(transmitter_->backOffs.empty());
    EXPECT_TRUE(transmitter_->waits.empty());
    EXPECT_EQ(fanout_->metricsSnapshot().queueDepth, 1);
    EXPECT_EQ(loop_.pendingCount(), 1u);

    loop_.runDue();
    const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1002}, {1, 50, 1002}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(transmitter_->fromWatched, (std::vector<bool>{true, true, false, false}));
    // The send queue finishes the destination cut short with a pause, as it would its own.
    EXPECT_EQ(transmitter_->backOffs.size(), 1u);
    EXPECT_TRUE(transmitter_->waits.empty());
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 4u);
    EXPECT_EQ(metrics.sendErrors, 0u);
    EXPECT_EQ(metrics.queueDepth, 0);
}

// Others' error reports are no business of the caller's queue either: the first call one
// fails hands the rest to the send queue, which tries that datagram again.
TEST_F(CallerFanoutTest, APeersReportOnTheCallersQueueHandsTheRestToTheSendQueue) {
    setRed(2, 1001);
    transmitter_->script = {take(1), fail(ECONNREFUSED)};
    sendFromCaller(datagrams({100, 50}));
    EXPECT_EQ(sent_, (std::vector<Sent>{{0, 100, 1001}}));
    EXPECT_EQ(loop_.pendingCount(), 1u);
    loop_.runDue();
    const std::vector<Sent> expected{{0, 100, 1001}, {1, 50, 1001}, {0, 100, 1002}, {1, 50, 1002}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(transmitter_->fromWatched, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(fanout_->metricsSnapshot().sendErrors, 0u);
}

// Stopped in its second batch (its destinations leave from two sockets), the caller's job goes
// on from the send queue at the very message where it stopped: the batches before are not sent
// again.
TEST_F(CallerFanoutTest, TheSendQueueResumesAHandedOverJobInALaterBatchWhereTheCallerStopped) {
    const std::size_t count = AudioFanout::kCallerJobLimit;
    const std::size_t first = count - 50;  // on the first socket, the rest on the second
    auto one = UDPSocket::open({});
    auto two = UDPSocket::open({});
    ASSERT_TRUE(one.ok() && two.ok());
    std::array<DestinationList, 3> lists;
    for (std::size_t i = 0; i < count; ++i) {
        auto to = dest(static_cast<std::uint16_t>(20000 + i));
        to.socket = i < first ? one.value() : two.value();
        lists[0].push_back(std::move(to));
    }
    fanout_->setDestinations(std::move(lists), {{0, static_cast<std::int64_t>(count)}, {1, 0}, {2, 0}}, 0);
    transmitter_->script = {take(static_cast<int>(first)), take(2), fail(ENOBUFS), fail(ENOBUFS)};
    sendFromCaller(datagrams({100}));
    EXPECT_EQ(sent_.size(), first + 2);
    EXPECT_TRUE(transmitter_->backOffs.empty());
    loop_.runDue();
    ASSERT_EQ(sent_.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(sent_[i].port, 20000 + i) << i;
    EXPECT_EQ(transmitter_->fromWatched, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(transmitter_->backOffs.size(), 1u);
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, count);
    EXPECT_EQ(metrics.sendErrors, 0u);
}

TEST_F(CallerFanoutTest, WhileTheSendQueueHasWorkTheCallersPeriodsQueueBehindIt) {
    setRed(AudioFanout::kCallerJobLimit + 1, 20000);
    sendFromCaller(datagrams({100}, 0, 1));
    setRed(1, 7001);
    sendFromCaller(datagrams({100}, 0, 2));
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(fanout_->metricsSnapshot().queueDepth, 2);
    loop_.runDue();
    ASSERT_EQ(transmitter_->sequences.size(), AudioFanout::kCallerJobLimit + 2);
    EXPECT_EQ(transmitter_->sequences.back(), 2u);
    EXPECT_EQ(sent_.back().port, 7001);
    EXPECT_EQ(fromCaller(), 0u);

    // Idle again: the next period goes from the caller.
    sendFromCaller(datagrams({100}, 0, 3));
    EXPECT_EQ(transmitter_->sequences.back(), 3u);
    EXPECT_TRUE(transmitter_->fromWatched.back());
    EXPECT_EQ(loop_.pendingCount(), 0u);
}

// A guest joining: the frames it missed are queued for it alone, then it joins the live list.
// They go out after the jobs queued before and ahead of its first live frame, from the side
// that sends the live jobs (never the caller's queue meanwhile): sent from two threads, they
// could reach it in either order.
TEST_F(CallerFanoutTest, FramesForOneDestinationGoOutInJobOrderAheadOfItsFirstLiveFrame) {
    setRed(1, 1001);
    sendFromCaller(datagrams({100}, 0, 1));  // idle: sent at once
    fanout_->sendTo(dest(2002), {datagrams({100, 40}, 0, 2), datagrams({100}, 0, 3)});
    std::array<DestinationList, 3> both;
    both[0] = {dest(1001), dest(2002)};
    fanout_->setDestinations(std::move(both), {{0, 2}, {1, 0}, {2, 0}}, 0);
    sendFromCaller(datagrams({100}, 0, 4));  // the fan-out is busy: queued behind
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_EQ(fanout_->metricsSnapshot().queueDepth, 2);
    loop_.runDue();

    std::vector<std::pair<std::uint16_t, std::uint32_t>> got;  // port, sequence
    for (std::size_t i = 0; i < sent_.size(); ++i) got.emplace_back(sent_[i].port, transmitter_->sequences[i]);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected{
        {1001, 1}, {2002, 2}, {2002, 2}, {2002, 3}, {1001, 4}, {2002, 4}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(fromCaller(), 1u);
    const auto metrics = fanout_->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, 6u);
    EXPECT_EQ(metrics.queueDepth, 0);

    // Idle again: the next period goes from the caller.
    sendFromCaller(datagrams({100}, 0, 5));
    EXPECT_TRUE(transmitter_->fromWatched.back());
}

// The audio queue sends while the network queue replaces destinations and the engine reads
// the statistics: all under the fan-out's lock (checked by the thread sanitizer build).
TEST(FanoutThreads, SendRebuildAndSnapshotFromThreeThreads) {
    platform::ThreadQueue sendQueue("com.corvant.velvane.host.send", platform::QueuePriority::userInitiated);
    auto transmitter = std::make_shared<RecordingTransmitter>();
    auto fanout = AudioFanout::create(sendQueue, platform::systemHostClock(), transmitter);
    auto& handed = transmitter->attempted;
    std::atomic<bool> go{true};
    std::thread rebuilder([&] {
        std::uint16_t port = 5000;
        while (go.load()) {
            std::array<DestinationList, 3> lists;
            for (int i = 0; i < 5; ++i) lists[0].push_back(dest(port++));
            fanout->setDestinations(std::move(lists), {{0, 5}}, 0);
        }
    });
    std::thread reader([&] {
        while (go.load()) (void)fanout->metricsSnapshot();
    });
    for (int i = 0; i < 2000; ++i) fanout->send(datagrams({100}));
    go.store(false);
    rebuilder.join();
    reader.join();
    sendQueue.sync([] {});
    const auto metrics = fanout->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, handed.load());
    EXPECT_EQ(metrics.packetsSent + 0, metrics.bytesSent / 100);
}

// The caller's queue and the send queue take turns while destinations change size under them
// (small or not) and the statistics are read: every datagram is handed out once, in the
// order of the periods (checked by the thread sanitizer build).
TEST(FanoutThreads, TheCallersQueueAndTheSendQueueTakeTurnsInOrder) {
    platform::ThreadQueue sendQueue("com.corvant.velvane.host.send", platform::QueuePriority::userInitiated);
    platform::ThreadQueue audio("com.corvant.velvane.host.audio", platform::QueuePriority::userInteractive);
    auto transmitter = std::make_shared<RecordingTransmitter>();
    auto fanout = AudioFanout::create(sendQueue, platform::systemHostClock(), transmitter, &audio);
    std::atomic<bool> go{true};
    std::thread rebuilder([&] {
        std::size_t round = 0;
        while (go.load()) {
            std::array<DestinationList, 3> lists;
            const std::size_t count = (round++ % 2 == 0) ? 5 : AudioFanout::kCallerJobLimit + 5;
            for (std::size_t i = 0; i < count; ++i) lists[0].push_back(dest(static_cast<std::uint16_t>(5000 + i)));
            fanout->setDestinations(std::move(lists), {{0, static_cast<std::int64_t>(count)}}, 0);
        }
    });
    std::thread reader([&] {
        while (go.load()) (void)fanout->metricsSnapshot();
    });
    for (std::uint32_t period = 1; period <= 2000; ++period) {
        audio.post([&fanout, period] { fanout->send(datagrams({100}, 0, period)); });
    }
    audio.sync([] {});
    go.store(false);
    rebuilder.join();
    reader.join();
    sendQueue.sync([] {});
    const auto metrics = fanout->metricsSnapshot();
    EXPECT_EQ(metrics.packetsSent, transmitter->attempted.load());
    EXPECT_EQ(metrics.packetsSent, transmitter->sequences.size());
    EXPECT_TRUE(std::is_sorted(transmitter->sequences.begin(), transmitter->sequences.end()));
}

}  // namespace
}  // namespace velvane::network
