#pragma once
// The row signals of a list model, counted (Qt Test's QSignalSpy).

#include <QAbstractItemModel>
#include <QSignalSpy>

namespace velvane::testing {

struct RowSignals {
    explicit RowSignals(QAbstractItemModel& model)
        : inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved),
          moved(&model, &QAbstractItemModel::rowsMoved),
          changed(&model, &QAbstractItemModel::dataChanged),
          reset(&model, &QAbstractItemModel::modelReset),
          layout(&model, &QAbstractItemModel::layoutChanged) {}
    QSignalSpy inserted, removed, moved, changed, reset, layout;
};

}  // namespace velvane::testing
