/*
 * Stands between the Settings window and the host engine, in two directions that do not touch each
 * other. Published state comes in through refresh(), which updates the cached fields of the groups
 * that changed; the getters read those caches. Edits go out through commands_, and the codec,
 * bitrate and delay setters leave the caches alone, so a new value shows only once the engine
 * publishes it. Sync tools are the exception to the single target: runSyncTool() picks the host
 * engine or the DJ callbacks by role. Everything that reads or writes the caches runs on the main
 * queue.
 */
#include "app/settings/host_settings_model.h"

#include "app/details_pane/details_pane_text.h"
#include "app/settings/settings_text.h"
#include "engine/support_values.h"
#include "engine/sync_tools_model.h"
#include "panels/join_panel_text.h"
#include "viewmodel/property_update.h"
#include "viewmodel/window_values.h"

#include <filesystem>
#include <optional>

namespace velvane::app {
namespace {

using engine::StateGroup;
using viewmodel::ownText;
using viewmodel::shownText;
using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

// An empty path counts as absent. The error_code overload makes a failed lookup return false
// instead of throwing, so a file that cannot be examined is shown as missing too.
bool fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// Reads back the id text that TestTrackRows::data() hands to QML. Text that does not parse gives
// no value, and the callers then send no command.
std::optional<protocol::Uuid> uuidOf(const QString& text) { return protocol::Uuid::parse(text.toStdString()); }

}  // namespace

QHash<int, QByteArray> TestTrackRows::roleNames() {
    return {{trackId, "trackId"}, {name, "name"}, {path, "path"}, {missing, "missing"}};
}

QVariant TestTrackRows::data(const Item& row, int role) {
    switch (role) {
        case trackId: return QString::fromStdString(row.track.id.upperText());
        case name: return shownText(row.track.name);
        case path: return shownText(row.track.path);
        case missing: return row.missing;
        default: return {};
    }
}

// Keeps references to the queue and to the engine areas inside `commands`; copying the struct does
// not copy those areas. The destructor still uses main_, so the queue must outlive the model.
HostSettingsModel::HostSettingsModel(platform::TaskQueue& main, Commands commands, QObject* parent)
    : QObject(parent),
      main_(main),
      commands_(commands),
      testTracks_(std::make_unique<viewmodel::KeyedListModel<TestTrackRows>>(main)) {
    RUN_ON(main_);
}

HostSettingsModel::~HostSettingsModel() { RUN_ON(main_); }

// Replaces the whole set at once; a callback left empty in the new set is not filled in from the
// old one.
void HostSettingsModel::setDJTools(DJSyncTools tools) {
    RUN_ON(main_);
    djTools_ = std::move(tools);
}

void HostSettingsModel::refresh(const engine::HostPublishedState& state, TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    if (TurnCoalescer::has(changed, StateGroup::party)) {
        const auto& p = state.party;
        // Not published to QML: it only decides whether saveDefaultPartyName() may touch the
        // draft. Until the first party refresh it is false.
        live_ = p.partyPhase == engine::HostPartyPhase::live;
        updateProperty(*this, serviceLine_, ownText(app::serviceLine(p.port).value_or(std::string())),
                       &HostSettingsModel::serviceLineChanged);
        // Whether each file exists is asked again only when the list changes (the party group
        // changes several times a second during a party).
        if (p.testTracks != shownTracks_) {
            // Holds the engine's list rather than the rows, because loadDefaultPartyName() can
            // change a row's missing flag by itself, and that must not look like a new list here.
            // An empty first list equals the initial value and needs no update.
            shownTracks_ = p.testTracks;
            std::vector<TestTrackRow> rows;
            rows.reserve(p.testTracks.size());
            for (const auto& track : p.testTracks) rows.push_back({track, !fileExists(track.path)});
            testTracks_->update(rows);
        }
        updateProperty(
            *this, delayLine_,
            shownText(engine::listenerDelayText(p.listenerDelayMs, p.listenerDelayRoute, p.listenerDelayMeasuredAt)),
            &HostSettingsModel::delayLineChanged);
        // Asked from the track commands, not read from `state`, so a new label is picked up only
        // on a refresh that includes the party group.
        updateProperty(*this, libraryLabel_, shownText(commands_.tracks.crowdQueueLibraryLabel()),
                       &HostSettingsModel::libraryLabelChanged);
    }
    if (TurnCoalescer::has(changed, StateGroup::channels)) {
        const auto& c = state.channels;
        // The braces reject a narrowing conversion at compile time, so the wire value is sure to
        // fit an int.
        updateProperty(*this, codec_, int{protocol::rawValue(c.codec)}, &HostSettingsModel::codecChanged);
        updateProperty(*this, opusBitrate_, c.opusBitrate, &HostSettingsModel::opusBitrateChanged);
        updateProperty(*this, bufferDelayMs_, c.bufferDelayMs, &HostSettingsModel::bufferDelayMsChanged);
    }
}

QString HostSettingsModel::defaultPartyNameNote() const { return ownText(kDefaultPartyNameNote); }
QString HostSettingsModel::codecNote() const { return ownText(kCodecNote); }
QString HostSettingsModel::opusBitrateLabel() const {
    RUN_ON(main_);
    // The `app::` is needed: inside the class the plain name finds this member, which takes no
    // argument. The text is built on each read and shares opusBitrateChanged with the number, so
    // the two change together.
    return ownText(app::opusBitrateLabel(opusBitrate_));
}
double HostSettingsModel::opusBitrateMin() const { return kOpusBitrateMin; }
double HostSettingsModel::opusBitrateMax() const { return kOpusBitrateMax; }
double HostSettingsModel::opusBitrateStep() const { return kOpusBitrateStep; }
QString HostSettingsModel::versionLine() const {
    return QString::fromStdString(panels::joinPanelVersionLine(engine::buildBundleInfo()));
}
QString HostSettingsModel::protocolLine() const { return QString::fromStdString(panels::protocolLine()); }
QString HostSettingsModel::testAudioNote() const { return ownText(kTestAudioNote); }
QString HostSettingsModel::bufferDelayLabel() const {
    RUN_ON(main_);
    return QString::fromStdString(app::bufferDelayLabel(bufferDelayMs_));
}

QString HostSettingsModel::loadDefaultPartyName() {
    RUN_ON(main_);
    commands_.party.prepare();
    // The window shows: which test-track files are missing now.
    std::vector<TestTrackRow> rows = testTracks_->items();
    // Rechecks a copy of the rows and hands it back whole. This catches files deleted or restored
    // while the track list itself stayed the same, which refresh() would skip.
    for (auto& row : rows) row.missing = !fileExists(row.track.path);
    testTracks_->update(rows);
    const QString name =
        QString::fromStdString(settingsPartyName(commands_.partyName.savedPartyName(), commands_.partyName.thisComputerName()));
    // Saves even when the user has typed nothing: with no saved name, the first opening already
    // stores the one derived from this computer.
    saveDefaultPartyName(name);
    return name;
}

void HostSettingsModel::saveDefaultPartyName(const QString& text) {
    RUN_ON(main_);
    const std::string cleaned = engine::cleanedPartyName(text.toStdString(), commands_.partyName.thisComputerName());
    commands_.partyName.savePartyName(cleaned);
    if (live_) return;
    commands_.party.setDraftPartyName(cleaned);
}

// Compares the number with the known wire values before any enum is made, so 1 sends opus while 7
// matches neither and sends nothing.
void HostSettingsModel::setCodec(int codec) {
    RUN_ON(main_);
    if (codec == int{protocol::rawValue(protocol::VelvaneCodec::pcm16)})
        commands_.channels.setCodec(protocol::VelvaneCodec::pcm16);
    if (codec == int{protocol::rawValue(protocol::VelvaneCodec::opus)})
        commands_.channels.setCodec(protocol::VelvaneCodec::opus);
}

void HostSettingsModel::setOpusBitrate(double bitsPerSecond) {
    RUN_ON(main_);
    commands_.channels.setOpusBitrate(bitsPerSecond);
}

void HostSettingsModel::renameTestTrack(const QString& id, const QString& name) {
    RUN_ON(main_);
    if (const auto uuid = uuidOf(id)) commands_.tracks.renameTestTrack(*uuid, name.toStdString());
}

void HostSettingsModel::removeTestTrack(const QString& id) {
    RUN_ON(main_);
    if (const auto uuid = uuidOf(id)) commands_.tracks.removeTestTrack(*uuid);
}

void HostSettingsModel::moveTestTrack(int from, int to) {
    RUN_ON(main_);
    // Checked before the casts: -1 as a std::size_t would become a huge index.
    if (from < 0 || to < 0) return;
    commands_.tracks.moveTestTracks({static_cast<std::size_t>(from)}, static_cast<std::size_t>(to));
}

void HostSettingsModel::recalculateHeadphoneDelay() {
    RUN_ON(main_);
    commands_.monitor.recalculateHeadphoneDelay();
}

void HostSettingsModel::setBufferDelay(double ms) {
    RUN_ON(main_);
    commands_.channels.setBufferDelay(ms);
}

QString HostSettingsModel::syncRole(const QString& appRole) const {
    return syncRoleFor(appRole.toStdString()) == engine::SyncToolsRole::dj ? QStringLiteral("dj")
                                                                            : QStringLiteral("host");
}

// Uses the cached delay line, so it is as recent as the last party refresh; QML gets no change
// signal for the result of this call.
QString HostSettingsModel::syncDelayLine(const QString& appRole) const {
    RUN_ON(main_);
    return QString::fromStdString(syncTabDelayLine(syncRoleFor(appRole.toStdString()), delayLine_.toStdString()));
}

// An unknown tool name gives false for either role. In the host role the engine's own answer is
// passed on; in the DJ role a tool with no DJ counterpart also gives false, and copyDiagnostics is
// the one case that returns true.
bool HostSettingsModel::runSyncTool(const QString& raw, const QString& appRole) {
    RUN_ON(main_);
    const auto action = engine::syncToolsActionFromRaw(raw.toStdString());
    if (!action) return false;
    if (syncRoleFor(appRole.toStdString()) == engine::SyncToolsRole::host)
        return commands_.monitor.performSyncToolWithoutChannel(*action);
    const auto operation = djSyncOperation(*action);
    if (!operation) return false;
    // Calling an empty std::function throws std::bad_function_call, so a callback that was not set
    // is skipped.
    const auto run = [](const std::function<void()>& fn) {
        if (fn) fn();
    };
    switch (*operation) {
        case DJSyncOperation::retry: run(djTools_.retry); return false;
        case DJSyncOperation::restartAudio: run(djTools_.restartAudio); return false;
        case DJSyncOperation::switchToSafeSource: run(djTools_.switchToSafeSource); return false;
        case DJSyncOperation::copyDiagnostics: run(djTools_.copyDiagnostics); return true;
    }
    return false;
}

}  // namespace velvane::app
