/*
 * Builds start requests and DJ lists from literal values and compares the results whole, so a
 * changed order, wording or extra entry fails a test. A request turns tracks and DJs into a fixed
 * order of options; an option gives its title and id, and turns into an action once it is told the
 * channel. Choosing an option leaves its action in the request's chosen field, which is empty
 * until then. The tests share no state and need no queue or clock.
 */
#include "dj/host/start_channel_chooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::dj {
namespace {

using Kind = StartChannelOption::Kind;
using protocol::VelvaneAudioSource;

// The first byte is 0xAB so that the UUID's text holds letters: idOf(3) must read
// AB000000-0000-0000-0000-000000000003, which would fail if upperText gave lower case.
Uuid idOf(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xAB;
    bytes[15] = n;
    return Uuid(bytes);
}

// Keeps the options' order, so comparing the whole vector checks position and count as well as
// wording.
std::vector<std::string> titles(const StartChannelRequest& request) {
    std::vector<std::string> out;
    for (const auto& option : request.options) out.push_back(option.title());
    return out;
}

TEST(StartChannelChooser, WithoutTracksOrDJsOffersTheFourSources) {
    const auto request = StartChannelRequest::make(VelvaneChannel::green, StartChannelEntry::detail, {}, {});
    EXPECT_EQ(titles(request), (std::vector<std::string>{"This computer's audio", "Sync Check", "Crowd Queue",
                                                          "Choose file…"}));
    // With no DJ to assign there is no DJ option in the list; this flag carries that state
    // instead, and it turns false as soon as one DJ is assignable.
    EXPECT_TRUE(request.showsAssignDJEmpty);
    EXPECT_FALSE(request.chosen);
    EXPECT_EQ(text(request.entry), "detail");
}

// The holder sits on blue while the request is for red, so it counts as assignable and its title
// names the channel it would leave. Both tracks called Beat stay in the list, as equal titles are
// not merged.
TEST(StartChannelChooser, TestTracksSitBetweenSyncCheckAndCrowdQueueAndDJsComeLast) {
    RemoteDJInfo holder;
    holder.id = idOf(9);
    holder.name = "Kai";
    holder.channel = VelvaneChannel::blue;
    holder.status = DJLinkStatus::live;
    const auto request = StartChannelRequest::make(VelvaneChannel::red, StartChannelEntry::overview,
                                                   {{idOf(1), "Beat"}, {idOf(2), "Beat"}}, {holder});
    EXPECT_EQ(titles(request), (std::vector<std::string>{"This computer's audio", "Sync Check", "Beat", "Beat",
                                                          "Crowd Queue", "Choose file…",
                                                          "Assign a DJ · Kai · Blue"}));
    EXPECT_FALSE(request.showsAssignDJEmpty);
}

TEST(StartChannelChooser, OptionIdsAreStableAndDistinct) {
    const Uuid shared = idOf(3);
    const std::string text = shared.upperText();
    const struct {
        StartChannelOption option;
        std::string id;
    } cases[] = {
        {StartChannelOption::testTrack(shared, "Beat"), "testTrack-" + text},
        {StartChannelOption::assignDJ(shared, "Kai"), "assignDJ-" + text},
        {StartChannelOption::of(Kind::thisMacAudio), "thisMacAudio"},
        {StartChannelOption::of(Kind::syncCheck), "syncCheck"},
        {StartChannelOption::of(Kind::crowdQueue), "crowdQueue"},
        {StartChannelOption::of(Kind::chooseFile), "chooseFile"},
    };
    // The literal ids pin the exact text: the bare kind name for options without a UUID, and kind,
    // hyphen and upper-case UUID for the two that carry one.
    for (const auto& c : cases) EXPECT_EQ(c.option.id(), c.id);
    EXPECT_EQ(text, "AB000000-0000-0000-0000-000000000003");
    // Two tracks with one name differ by id; a track and a DJ with one UUID differ too.
    EXPECT_NE(StartChannelOption::testTrack(idOf(1), "Beat").id(), StartChannelOption::testTrack(idOf(2), "Beat").id());
    // Both cases use the same UUID, so only the kind prefix keeps these ids apart.
    EXPECT_NE(cases[0].option.id(), cases[1].option.id());
}

// Options hold no channel: the same option gives an action for whichever channel is passed to
// action(), here blue throughout.
TEST(StartChannelChooser, EachOptionsAction) {
    const auto blue = VelvaneChannel::blue;
    const struct {
        StartChannelOption option;
        StartChannelAction action;
    } cases[] = {
        {StartChannelOption::testTrack(idOf(1), "Beat"), StartChannelAction::start(blue, VelvaneAudioSource::testTrack(idOf(1)))},
        {StartChannelOption::assignDJ(idOf(2), "Kai"), StartChannelAction::assignDJ(blue, idOf(2))},
        {StartChannelOption::of(Kind::thisMacAudio), StartChannelAction::start(blue, VelvaneAudioSource::system())},
        {StartChannelOption::of(Kind::syncCheck), StartChannelAction::start(blue, VelvaneAudioSource::syncCheck())},
        {StartChannelOption::of(Kind::crowdQueue), StartChannelAction::start(blue, VelvaneAudioSource::crowdQueue())},
        {StartChannelOption::of(Kind::chooseFile), StartChannelAction::pickFileThenStart(blue)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.option.action(blue), c.action) << c.option.id();

    auto request = StartChannelRequest::make(blue, StartChannelEntry::overview, {}, {});
    request.choose(StartChannelOption::of(Kind::chooseFile));
    ASSERT_TRUE(request.chosen);
    EXPECT_EQ(request.chosen->kind, StartChannelAction::Kind::pickFileThenStart);
    EXPECT_EQ(request.chosen->source, VelvaneAudioSource{});  // never carries a source
}

TEST(StartChannelChooser, AssignableDJsAreOthersChannelsAndPendingOnesByName) {
    auto dj = [](std::uint8_t n, const char* name, std::optional<VelvaneChannel> channel, DJLinkStatus status) {
        RemoteDJInfo info;
        info.id = idOf(n);
        info.name = name;
        info.channel = channel;
        info.status = status;
        return info;
    };
    // Listed out of name order on purpose: zoe comes before bea here and after her in the result.
    // Ann is left out because she already holds red, the channel asked about.
    const std::vector<RemoteDJInfo> roster{
        dj(1, "zoe", VelvaneChannel::green, DJLinkStatus::live),
        dj(2, "Ann", VelvaneChannel::red, DJLinkStatus::live),  // already on red
        dj(3, "bea", std::nullopt, DJLinkStatus::pending),
    };
    std::vector<std::string> names;
    for (const auto& info : assignableDJs(roster, VelvaneChannel::red)) names.push_back(info.pickerLabel());
    // A pending DJ has no channel, so the label is the bare name, while zoe's shows the channel
    // she would be moved from.
    EXPECT_EQ(names, (std::vector<std::string>{"bea", "zoe · Green"}));
}

}  // namespace
}  // namespace velvane::dj
