#pragma once
// HostDetailsRowModel: what the live dashboard shows under and above its channel columns, owned
// by HostModel and refreshed from its update with the groups that changed. The SYNC card
// (summary, colours, warning, the delay line) and its sync tools, the WEAK CONNECTIONS list,
// the crowd reactions card's tiles, the monitor strip's channels, the DJ and channel requests,
// and the DJ lanes' actions. The texts and rules are details_row_rules.h's; QML only places them.
//
// Owning queue: main (the GUI thread), like HostModel. The state source and the commands must
// outlive it.

#include "app/details_row/details_row_lists.h"
#include "app/common/host_model_ports.h"
#include "platform/sequence_checker.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/turn_coalescer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace velvane::app {

class HostDetailsRowModel final : public QObject {
    Q_OBJECT
    // --- SYNC card ---
    Q_PROPERTY(QString syncText READ syncText NOTIFY syncTextChanged)
    // SyncTone: 0 good, 1 fair, 2 poor.
    Q_PROPERTY(int syncTone READ syncTone NOTIFY syncToneChanged)
    // The summary's ink: syncSummaryInk of the tone, as "#AARRGGBB".
    Q_PROPERTY(QString syncInk READ syncInk NOTIFY syncToneChanged)
    Q_PROPERTY(bool syncWarning READ syncWarning NOTIFY syncWarningChanged)
    // The headphone delay line, shared with the monitor strip.
    Q_PROPERTY(QString delayLine READ delayLine NOTIFY delayLineChanged)
    // --- WEAK CONNECTIONS, crowd reactions ---
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* weakConnections READ weakConnections CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* reactionTiles READ reactionTiles CONSTANT)
    Q_PROPERTY(QString reactionCounts READ reactionCounts NOTIFY reactionCountsChanged)
    // "+3" when 3 emoji go beyond the tiles; empty when none do.
    Q_PROPERTY(QString moreReactions READ moreReactions NOTIFY moreReactionsChanged)
    // --- monitor strip, DJ and channel requests ---
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* monitorChannels READ monitorChannels CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* djRequests READ djRequests CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* channelRequests READ channelRequests CONSTANT)
    // The channels' words in channel order ("RED", "GREEN", "BLUE"): the DJ requests' buttons.
    Q_PROPERTY(QStringList channelNames READ channelNames CONSTANT)

public:
    // The areas of the host engine it calls; each must outlive the model.
    struct Commands {
        DJSeatCommands& djs;
        MonitorCommands& monitor;
    };

    HostDetailsRowModel(platform::TaskQueue& main, HostStateSource& source, Commands commands,
                        QObject* parent = nullptr);

    // Recomputes what reads the changed groups (all of them on the first call).
    void refresh(viewmodel::TurnCoalescer::GroupMask changed);

    // clang-format off
    [[nodiscard]] QString syncText() const { RUN_ON(main_); return syncText_; }
    [[nodiscard]] int syncTone() const { RUN_ON(main_); return syncTone_; }
    [[nodiscard]] QString syncInk() const;
    [[nodiscard]] static QStringList channelNames();
    [[nodiscard]] bool syncWarning() const { RUN_ON(main_); return syncWarning_; }
    [[nodiscard]] QString delayLine() const { RUN_ON(main_); return delayLine_; }
    [[nodiscard]] viewmodel::KeyedListModel<WeakConnectionRows>* weakConnections() const { RUN_ON(main_); return weak_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<ReactionTileRows>* reactionTiles() const { RUN_ON(main_); return tiles_.get(); }
    [[nodiscard]] QString reactionCounts() const { RUN_ON(main_); return reactionCounts_; }
    [[nodiscard]] QString moreReactions() const { RUN_ON(main_); return moreReactions_; }
    [[nodiscard]] viewmodel::KeyedListModel<MonitorChannelRows>* monitorChannels() const { RUN_ON(main_); return monitor_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<DJRequestRows>* djRequests() const { RUN_ON(main_); return djRequests_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<ChannelRequestRows>* channelRequests() const { RUN_ON(main_); return channelRequests_.get(); }
    // clang-format on

    // A sync tool by its raw value ("resyncEveryone" acts on the focused channel, else the
    // monitor channel, even with the monitor off). True only once diagnostics were copied; an
    // unknown value does nothing.
    Q_INVOKABLE bool performSyncTool(const QString& action);
    // Channels by number (0 red, 1 green, 2 blue); other numbers do nothing.
    Q_INVOKABLE void toggleMonitor(int channel);
    Q_INVOKABLE void toggleMonitorMute(int channel);
    Q_INVOKABLE void toggleMonitorSolo(int channel);
    // DJs by id text; an id that does not parse does nothing.
    Q_INVOKABLE void approveDJ(const QString& djId, int channel);
    Q_INVOKABLE void denyDJ(const QString& djId);
    Q_INVOKABLE void approveChannelRequest(const QString& djId);
    // Forgets the request without telling the DJ.
    Q_INVOKABLE void dismissChannelRequest(const QString& djId);
    // The lane: the channel comes back to the host's own source; or the DJ holding it now is
    // removed (nothing when none does any more).
    Q_INVOKABLE void takeChannelBack(int channel);
    Q_INVOKABLE void kickDJ(int channel);

signals:
    void syncTextChanged();
    void syncToneChanged();
    void syncWarningChanged();
    void delayLineChanged();
    void reactionCountsChanged();
    void moreReactionsChanged();

private:
    platform::TaskQueue& main_;
    HostStateSource& source_;
    const Commands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<WeakConnectionRows>> weak_;
    const std::unique_ptr<viewmodel::KeyedListModel<ReactionTileRows>> tiles_;
    const std::unique_ptr<viewmodel::KeyedListModel<MonitorChannelRows>> monitor_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJRequestRows>> djRequests_;
    const std::unique_ptr<viewmodel::KeyedListModel<ChannelRequestRows>> channelRequests_;

    engine::GuestSyncQuality syncQuality_ VELVANE_GUARDED_BY(main_) = engine::GuestSyncQuality::good;
    QString syncText_ VELVANE_GUARDED_BY(main_);
    int syncTone_ VELVANE_GUARDED_BY(main_) = 0;
    bool syncWarning_ VELVANE_GUARDED_BY(main_) = false;
    QString delayLine_ VELVANE_GUARDED_BY(main_);
    QString reactionCounts_ VELVANE_GUARDED_BY(main_);
    QString moreReactions_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::app
