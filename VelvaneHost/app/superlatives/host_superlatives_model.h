#pragma once
// HostSuperlativesModel: the party superlatives sheet's content, computed by the engine from
// the guests' lobby statistics while the sheet is shown (and again whenever the guests change
// while it is), so new statistics appear in an open sheet. A QObject on the GUI thread, owned
// by HostModel (its `superlatives`) and refreshed by it.
//
// Award cards are maps {heading, winner, detail, subtitle, fill, ink} (panels/
// superlatives_rules.h names the colours); winners' names come from guests' phones and are
// made safe to draw. Owning queue: main.

#include "app/common/host_commands.h"
#include "platform/sequence_checker.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/turn_coalescer.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace velvane::app {

// One high-score card, keyed by the game's raw id.
struct HeroRows {
    using Item = extras::MiniGameHighScoreHero;
    using Key = std::string;
    enum Role { heroId = Qt::UserRole + 1, heading, winner, score, fill, ink };
    [[nodiscard]] static Key key(const Item& hero) { return hero.id(); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& hero, int role);
};

class HostSuperlativesModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY contentChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY contentChanged)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
    Q_PROPERTY(QString heroesHeading READ heroesHeading CONSTANT)
    // The Lobby Legend's card; empty when there is none.
    Q_PROPERTY(QVariantMap lobbyLegend READ lobbyLegend NOTIFY contentChanged)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* heroes READ heroes CONSTANT)
    // The rows below the heroes, each a list of one or two cards.
    Q_PROPERTY(QVariantList awardRows READ awardRows NOTIFY contentChanged)

public:
    // The areas of the host engine it calls; each must outlive the model.
    struct Commands {
        PartyCommands& party;
        GuestCommands& guests;
    };

    HostSuperlativesModel(platform::TaskQueue& main, Commands commands, QObject* parent = nullptr);
    ~HostSuperlativesModel() override;

    void refresh(const engine::HostPublishedState& state, viewmodel::TurnCoalescer::GroupMask changed);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const {
        RUN_ON(main_);
        return subtitle_;
    }
    [[nodiscard]] bool isEmpty() const {
        RUN_ON(main_);
        return isEmpty_;
    }
    [[nodiscard]] QString waitingText() const;
    [[nodiscard]] QString heroesHeading() const;
    [[nodiscard]] QVariantMap lobbyLegend() const {
        RUN_ON(main_);
        return lobbyLegend_;
    }
    [[nodiscard]] viewmodel::KeyedListModel<HeroRows>* heroes() const {
        RUN_ON(main_);
        return heroes_.get();
    }
    [[nodiscard]] QVariantList awardRows() const {
        RUN_ON(main_);
        return awardRows_;
    }

    // "Done", Escape and a click on the backdrop.
    Q_INVOKABLE void dismiss();

signals:
    void contentChanged();

private:
    platform::TaskQueue& main_;
    const Commands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<HeroRows>> heroes_;
    bool shown_ VELVANE_GUARDED_BY(main_) = false;
    QString subtitle_ VELVANE_GUARDED_BY(main_);
    bool isEmpty_ VELVANE_GUARDED_BY(main_) = true;
    QVariantMap lobbyLegend_ VELVANE_GUARDED_BY(main_);
    QVariantList awardRows_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::app
