/*
 * Turns the engine's party superlatives into values that QML can bind to. Each published state
 * comes in through refresh, which works out whether the sheet is shown and rebuilds the whole
 * content only when it opens or when guests change while it is open. Single cards and award rows
 * become variant maps and lists, and the heroes go through a keyed list model described by
 * HeroRows. Everything runs on the main queue.
 */
#include "app/superlatives/host_superlatives_model.h"

#include "panels/superlatives_rules.h"
#include "viewmodel/window_values.h"

#include <algorithm>

namespace velvane::app {
namespace {

using engine::StateGroup;
using panels::Award;
using viewmodel::ownText;
using viewmodel::shownText;
using viewmodel::TurnCoalescer;

// The keys are the names QML reads, so a renamed key has to change there as well. Texts from the
// award pass through shownText, the colours through ownText.
QVariantMap card(const extras::MiniGameSuperlative& award, panels::CardColours colours) {
    return {{QStringLiteral("heading"), shownText(panels::awardHeading(award.title))},
            {QStringLiteral("winner"), shownText(award.winner)},
            {QStringLiteral("detail"), shownText(award.detail)},
            {QStringLiteral("subtitle"), shownText(award.subtitle)},
            {QStringLiteral("fill"), ownText(colours.fill)},
            {QStringLiteral("ink"), ownText(colours.ink)}};
}

// Dereferences the optional without a check, so the award must be present in s; refresh passes
// only awards that panels::awardRows listed for the same superlatives.
const extras::MiniGameSuperlative& awardOf(const extras::MiniGamePartySuperlatives& s, Award award) {
    switch (award) {
        case Award::lobbyLegend: return *s.lobbyLegend;
        case Award::tryhard: return *s.tryhard;
        case Award::rageQuitter: return *s.rageQuitter;
        case Award::oneAndDone: return *s.oneAndDone;
        case Award::specialist: return *s.specialist;
        case Award::speedrunner: return *s.speedrunner;
    }
    return *s.speedrunner;
}

}  // namespace

QHash<int, QByteArray> HeroRows::roleNames() {
    return {{heroId, "heroId"}, {heading, "heading"}, {winner, "winner"},
            {score, "score"},   {fill, "fill"},       {ink, "ink"}};
}

// Colours and title are derived from the game on each call, so Item holds only the engine's data.
// An unknown role gives an invalid QVariant.
QVariant HeroRows::data(const Item& hero, int role) {
    switch (role) {
        case heroId: return QString::fromStdString(hero.id());
        case heading: return QString::fromStdString(panels::heroTitle(hero.game));
        case winner: return shownText(hero.winner);
        case score: return QString::number(hero.score);
        case fill: return ownText(panels::heroColours(hero.game).fill);
        case ink: return ownText(panels::heroColours(hero.game).ink);
        default: return {};
    }
}

HostSuperlativesModel::HostSuperlativesModel(platform::TaskQueue& main, Commands commands, QObject* parent)
    : QObject(parent),
      main_(main),
      commands_(commands),
      heroes_(std::make_unique<viewmodel::KeyedListModel<HeroRows>>(main)) {
    RUN_ON(main_);
}

HostSuperlativesModel::~HostSuperlativesModel() { RUN_ON(main_); }

void HostSuperlativesModel::refresh(const engine::HostPublishedState& state, TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    // Opening needs its own trigger: guest changes are skipped while the sheet is hidden, so the
    // content may be old by the time it opens, even if this turn changed only the party group.
    bool becameShown = false;
    if (TurnCoalescer::has(changed, StateGroup::party)) {
        const bool shown = state.party.showSuperlatives && state.party.partyPhase == engine::HostPartyPhase::live;
        becameShown = shown && !shown_;
        shown_ = shown;
    }
    if (!shown_ || !(becameShown || TurnCoalescer::has(changed, StateGroup::guests))) return;

    const auto& guests = state.guests.guests;
    // Counts the guests that have reported game statistics: with five guests of whom three have
    // some, the subtitle is made from 5 and 3.
    const auto statsCount =
        std::count_if(guests.begin(), guests.end(), [](const auto& g) { return g.gameStats.has_value(); });
    const auto superlatives = commands_.guests.partySuperlatives();
    subtitle_ =
        QString::fromStdString(panels::superlativesSubtitle(static_cast<std::int64_t>(guests.size()), statsCount));
    isEmpty_ = superlatives.isEmpty();
    lobbyLegend_ = superlatives.lobbyLegend ? card(*superlatives.lobbyLegend, panels::awardColours(Award::lobbyLegend))
                                            : QVariantMap();
    awardRows_.clear();
    for (const auto& row : panels::awardRows(superlatives)) {
        QVariantList cards;
        for (const Award award : row) cards.append(card(awardOf(superlatives, award), panels::awardColours(award)));
        // The explicit QVariant keeps the row as one element. Appending the QVariantList itself
        // would pick the overload that joins lists, and rows of two cards and one card would
        // become three loose entries instead of two rows.
        awardRows_.append(QVariant(cards));
    }
    // The heroes property is constant, so the same list model is updated in place; contentChanged
    // tells QML about the other values.
    heroes_->update(superlatives.highScoreHeroes);
    emit contentChanged();
}

QString HostSuperlativesModel::title() const { return ownText(panels::kSuperlativesTitle); }
QString HostSuperlativesModel::waitingText() const { return ownText(panels::kSuperlativesWaiting); }
QString HostSuperlativesModel::heroesHeading() const { return ownText(panels::kHighScoreHeading); }

// Only asks the engine to hide the sheet. shown_ turns false when the changed party state comes
// back through refresh.
void HostSuperlativesModel::dismiss() {
    RUN_ON(main_);
    commands_.party.setShowSuperlatives(false);
}

}  // namespace velvane::app
