#pragma once
// A list model for the window whose rows are keyed by an id, updated by diffing: each new list
// becomes the fewest row signals Qt knows (removals, moves, insertions, dataChanged of the
// roles that changed), never a reset after the first fill, so an open popup, a flipped card or
// the scroll position of a row survives the row's updates.
//
// A list is described by a traits type:
//   struct GuestRows {
//       using Item = engine::GuestInfo;                 // equality-comparable
//       using Key = protocol::Uuid;                     // hashable (std::hash)
//       static Key key(const Item& item);
//       static QHash<int, QByteArray> roleNames();      // roles from Qt::UserRole + 1
//       static QVariant data(const Item& item, int role);
//       // Optional: the roles whose data differ between two values of a row.
//       static QList<int> changedRoles(const Item& before, const Item& after);
//   };
//   KeyedListModel<GuestRows> guests(mainQueue);
//   guests.update(state.guests.guests);
//
// Cost of update(): linear in the list (hash lookups, one longest-increasing-subsequence pass
// of n log n) plus linear per moved row or inserted run. Rows equal to their new value are not
// compared role by role.
//
// Owning queue: main. Every entry asserts it.

#include "platform/sequence_checker.h"
#include "platform/task_queue.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velvane::viewmodel {

// The part QML sees of every keyed list: its rows and their count.
class KeyedListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int count() const { return rowCount(); }

signals:
    void countChanged();
};

// For each position of `values`, whether it belongs to one longest strictly increasing
// subsequence of them.
[[nodiscard]] std::vector<bool> longestIncreasingRun(const std::vector<std::size_t>& values);

template <class Traits>
class KeyedListModel final : public KeyedListModelBase {
public:
    using Item = typename Traits::Item;
    using Key = typename Traits::Key;

    explicit KeyedListModel(platform::TaskQueue& main, QObject* parent = nullptr)
        : KeyedListModelBase(parent), main_(main) {}

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        RUN_ON(main_);
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
        RUN_ON(main_);
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        return Traits::data(items_[static_cast<std::size_t>(index.row())], role);
    }

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override { return Traits::roleNames(); }

    [[nodiscard]] const std::vector<Item>& items() const {
        RUN_ON(main_);
        return items_;
    }

    // Main queue: the rows become `next`, in its order. A key seen twice keeps its first row.
    void update(std::vector<Item> next) {
        RUN_ON(main_);
        dropRepeatedKeys(next);
        const std::size_t before = items_.size();
        if (items_.empty()) {
            if (next.empty()) return;
            beginInsertRows({}, 0, static_cast<int>(next.size()) - 1);
            items_ = std::move(next);
            endInsertRows();
            emit countChanged();
            return;
        }
        std::unordered_map<Key, std::size_t> target;
        target.reserve(next.size());
        for (std::size_t i = 0; i < next.size(); ++i) target.emplace(Traits::key(next[i]), i);

        removeGone(target);
        const std::vector<bool> kept = moveKept(target, next.size());
        insertNew(next, kept);
        changeData(next);
        if (items_.size() != before) emit countChanged();
    }

private:
    static void dropRepeatedKeys(std::vector<Item>& items) {
        std::unordered_set<Key> seen;
        seen.reserve(items.size());
        std::erase_if(items, [&](const Item& item) { return !seen.insert(Traits::key(item)).second; });
    }

    // Rows whose key is not in the new list go, each run of neighbours in one signal, from the end.
    void removeGone(const std::unordered_map<Key, std::size_t>& target) VELVANE_REQUIRES(main_) {
        const auto gone = [&](const std::vector<Item>& rows, std::size_t row) {
            return !target.contains(Traits::key(rows[row]));
        };
        for (std::size_t end = items_.size(); end > 0;) {
            if (!gone(items_, end - 1)) {
                --end;
                continue;
            }
            std::size_t first = end - 1;
            while (first > 0 && gone(items_, first - 1)) --first;
            beginRemoveRows({}, static_cast<int>(first), static_cast<int>(end) - 1);
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(first),
                         items_.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            end = first;
        }
    }

    // The rows left are put in their new order: the longest run already in order stays, every
    // other row moves once, to just after the row that precedes it in the new order. Returns,
    // for each position of the new list, whether its row was already there.
    std::vector<bool> moveKept(const std::unordered_map<Key, std::size_t>& target, std::size_t nextSize)
        VELVANE_REQUIRES(main_) {
        std::vector<std::size_t> order(items_.size());
        for (std::size_t row = 0; row < items_.size(); ++row) order[row] = target.at(Traits::key(items_[row]));
        const std::vector<bool> stays = longestIncreasingRun(order);

        std::vector<bool> kept(nextSize, false);
        std::vector<std::size_t> movers;
        for (std::size_t row = 0; row < order.size(); ++row) {
            kept[order[row]] = true;
            if (!stays[row]) movers.push_back(order[row]);
        }
        std::sort(movers.begin(), movers.end());
        std::vector<std::size_t> keptTargets = order;
        std::sort(keptTargets.begin(), keptTargets.end());

        for (const std::size_t t : movers) {
            const auto at = std::lower_bound(keptTargets.begin(), keptTargets.end(), t);
            const std::size_t from = rowOfTarget(order, t);
            // The row that precedes it in the new order, if any: it goes right after that one.
            std::size_t destination = 0;
            if (at != keptTargets.begin()) destination = rowOfTarget(order, *(at - 1)) + 1;
            if (destination == from || destination == from + 1) continue;
            beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(destination));
            moveRow(items_, from, destination);
            moveRow(order, from, destination);
            endMoveRows();
        }
        return kept;
    }

    static std::size_t rowOfTarget(const std::vector<std::size_t>& order, std::size_t t) {
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), t) - order.begin());
    }

    // Qt's move: the row at `from` goes before the row that was at `destination`.
    template <class T>
    static void moveRow(std::vector<T>& rows, std::size_t from, std::size_t destination) {
        const auto base = rows.begin();
        if (destination > from) {
            std::rotate(base + static_cast<std::ptrdiff_t>(from), base + static_cast<std::ptrdiff_t>(from) + 1,
                        base + static_cast<std::ptrdiff_t>(destination));
        } else {
            std::rotate(base + static_cast<std::ptrdiff_t>(destination), base + static_cast<std::ptrdiff_t>(from),
                        base + static_cast<std::ptrdiff_t>(from) + 1);
        }
    }

    // New keys come in where the new list has them, each run of neighbours in one signal.
    void insertNew(const std::vector<Item>& next, const std::vector<bool>& kept) VELVANE_REQUIRES(main_) {
        for (std::size_t i = 0; i < next.size();) {
            if (kept[i]) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < next.size() && !kept[end]) ++end;
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(end) - 1);
            items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i),
                          next.begin() + static_cast<std::ptrdiff_t>(i),
                          next.begin() + static_cast<std::ptrdiff_t>(end));
            endInsertRows();
            i = end;
        }
    }

    // Rows in place whose value changed: one dataChanged each, naming the roles that differ
    // (Traits::changedRoles(old, new) when the traits give it, for rows whose texts cost more
    // to make than their values to compare).
    void changeData(std::vector<Item>& next) VELVANE_REQUIRES(main_) {
        const auto roles = Traits::roleNames().keys();
        for (std::size_t row = 0; row < items_.size(); ++row) {
            if (items_[row] == next[row]) continue;
            QList<int> changed;
            if constexpr (requires { Traits::changedRoles(items_[row], next[row]); }) {
                changed = Traits::changedRoles(items_[row], next[row]);
            } else {
                for (const int role : roles) {
                    if (Traits::data(items_[row], role) != Traits::data(next[row], role)) changed.push_back(role);
                }
            }
            items_[row] = std::move(next[row]);
            if (changed.isEmpty()) continue;
            std::sort(changed.begin(), changed.end());
            const QModelIndex at = index(static_cast<int>(row));
            emit dataChanged(at, at, changed);
        }
    }

    platform::TaskQueue& main_;
    std::vector<Item> items_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::viewmodel
