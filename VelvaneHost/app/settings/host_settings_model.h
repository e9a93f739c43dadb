#pragma once
// HostSettingsModel: what the Settings window shows and calls: the default party name, the
// codec and Opus bitrate with the service line, the test tracks, the headphone and buffer
// delays, the Crowd Queue folder's label, and the sync tools for the application's role. A
// QObject on the GUI thread, owned by HostModel (its `settings`) and refreshed by it with the
// groups that changed. The General and Audio tabs always edit the host engine; in the DJ role
// the sync tools run on the DJ engine (setDJTools).
//
// The test tracks' "Missing file" is checked when the list changes and when the window shows.
// The default party name: loadDefaultPartyName() when the window shows (prepares the engine,
// reads the saved name, cleans it, else this computer's default) and saveDefaultPartyName()
// on every change of the field, the load's included: the cleaned name is saved and, unless a
// party is live, becomes the setup page's draft. The field keeps what was typed.
//
// Texts come from settings_text.h. Owning queue: main; every entry asserts it.

#include "app/common/host_commands.h"
#include "engine/test_track_registry.h"
#include "platform/sequence_checker.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/turn_coalescer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velvane::app {

// A test track as its row shows it: the track and whether its file was missing when the list
// last changed.
struct TestTrackRow {
    engine::HostTestTrack track;
    bool missing = false;
    friend bool operator==(const TestTrackRow&, const TestTrackRow&) = default;
};

struct TestTrackRows {
    using Item = TestTrackRow;
    using Key = protocol::Uuid;
    enum Role { trackId = Qt::UserRole + 1, name, path, missing };
    [[nodiscard]] static Key key(const Item& row) { return row.track.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

// The DJ engine's tools the Settings window runs in the DJ role (none set: nothing runs).
struct DJSyncTools {
    std::function<void()> retry;
    std::function<void()> restartAudio;
    std::function<void()> switchToSafeSource;
    std::function<void()> copyDiagnostics;
};

class HostSettingsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString defaultPartyNameNote READ defaultPartyNameNote CONSTANT)
    Q_PROPERTY(QString codecNote READ codecNote CONSTANT)
    // 0 PCM, 1 Opus (the codec's wire value).
    Q_PROPERTY(int codec READ codec NOTIFY codecChanged)
    Q_PROPERTY(double opusBitrate READ opusBitrate NOTIFY opusBitrateChanged)
    Q_PROPERTY(QString opusBitrateLabel READ opusBitrateLabel NOTIFY opusBitrateChanged)
    Q_PROPERTY(double opusBitrateMin READ opusBitrateMin CONSTANT)
    Q_PROPERTY(double opusBitrateMax READ opusBitrateMax CONSTANT)
    Q_PROPERTY(double opusBitrateStep READ opusBitrateStep CONSTANT)
    // Empty without a port.
    Q_PROPERTY(QString serviceLine READ serviceLine NOTIFY serviceLineChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString protocolLine READ protocolLine CONSTANT)
    Q_PROPERTY(QString testAudioNote READ testAudioNote CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* testTracks READ testTracks CONSTANT)
    Q_PROPERTY(QString delayLine READ delayLine NOTIFY delayLineChanged)
    Q_PROPERTY(double bufferDelayMs READ bufferDelayMs NOTIFY bufferDelayMsChanged)
    Q_PROPERTY(QString bufferDelayLabel READ bufferDelayLabel NOTIFY bufferDelayMsChanged)
    Q_PROPERTY(QString libraryLabel READ libraryLabel NOTIFY libraryLabelChanged)

public:
    // The areas of the host engine it calls; each must outlive the model.
    struct Commands {
        PartyCommands& party;
        PartyNameDefaults& partyName;
        ChannelCommands& channels;
        MonitorCommands& monitor;
        TrackCommands& tracks;
    };

    HostSettingsModel(platform::TaskQueue& main, Commands commands, QObject* parent = nullptr);
    ~HostSettingsModel() override;

    void refresh(const engine::HostPublishedState& state, viewmodel::TurnCoalescer::GroupMask changed);
    // Both must outlive the model's use; none: the DJ tools do nothing.
    void setDJTools(DJSyncTools tools);

    [[nodiscard]] QString defaultPartyNameNote() const;
    [[nodiscard]] QString codecNote() const;
    [[nodiscard]] int codec() const {
        RUN_ON(main_);
        return codec_;
    }
    [[nodiscard]] double opusBitrate() const {
        RUN_ON(main_);
        return opusBitrate_;
    }
    [[nodiscard]] QString opusBitrateLabel() const;
    [[nodiscard]] double opusBitrateMin() const;
    [[nodiscard]] double opusBitrateMax() const;
    [[nodiscard]] double opusBitrateStep() const;
    [[nodiscard]] QString serviceLine() const {
        RUN_ON(main_);
        return serviceLine_;
    }
    [[nodiscard]] QString versionLine() const;
    [[nodiscard]] QString protocolLine() const;
    [[nodiscard]] QString testAudioNote() const;
    [[nodiscard]] viewmodel::KeyedListModel<TestTrackRows>* testTracks() const {
        RUN_ON(main_);
        return testTracks_.get();
    }
    [[nodiscard]] QString delayLine() const {
        RUN_ON(main_);
        return delayLine_;
    }
    [[nodiscard]] double bufferDelayMs() const {
        RUN_ON(main_);
        return bufferDelayMs_;
    }
    [[nodiscard]] QString bufferDelayLabel() const;
    [[nodiscard]] QString libraryLabel() const {
        RUN_ON(main_);
        return libraryLabel_;
    }

    // --- General ---
    Q_INVOKABLE QString loadDefaultPartyName();
    Q_INVOKABLE void saveDefaultPartyName(const QString& text);
    // 0 PCM, 1 Opus.
    Q_INVOKABLE void setCodec(int codec);
    Q_INVOKABLE void setOpusBitrate(double bitsPerSecond);
    // --- Audio ---
    // The row's track by its id text; an unknown id does nothing.
    Q_INVOKABLE void renameTestTrack(const QString& id, const QString& name);
    Q_INVOKABLE void removeTestTrack(const QString& id);
    // A drag of the row at `from` to stand before the row now at `to` (the count: the end).
    Q_INVOKABLE void moveTestTrack(int from, int to);
    Q_INVOKABLE void recalculateHeadphoneDelay();
    Q_INVOKABLE void setBufferDelay(double ms);
    // --- Sync & Connection (appRole: App.role, "choose", "host" or "dj") ---
    // "host" or "dj": whose tools the tab lists.
    Q_INVOKABLE QString syncRole(const QString& appRole) const;
    // "DJ booth — live capture" in the DJ role, else the delay line.
    Q_INVOKABLE QString syncDelayLine(const QString& appRole) const;
    // Runs a chosen (and, where needed, confirmed) tool by its raw value for the role; true
    // when a report was copied ("Copied" shows).
    Q_INVOKABLE bool runSyncTool(const QString& action, const QString& appRole);

signals:
    void codecChanged();
    void opusBitrateChanged();
    void serviceLineChanged();
    void delayLineChanged();
    void bufferDelayMsChanged();
    void libraryLabelChanged();

private:
    platform::TaskQueue& main_;
    const Commands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<TestTrackRows>> testTracks_;
    DJSyncTools djTools_ VELVANE_GUARDED_BY(main_);
    std::vector<engine::HostTestTrack> shownTracks_ VELVANE_GUARDED_BY(main_);
    bool live_ VELVANE_GUARDED_BY(main_) = false;
    int codec_ VELVANE_GUARDED_BY(main_) = 1;
    double opusBitrate_ VELVANE_GUARDED_BY(main_) = 0;
    QString serviceLine_ VELVANE_GUARDED_BY(main_);
    QString delayLine_ VELVANE_GUARDED_BY(main_);
    double bufferDelayMs_ VELVANE_GUARDED_BY(main_) = 0;
    QString libraryLabel_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::app
