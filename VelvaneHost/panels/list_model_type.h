#pragma once
// The window models' keyed lists (viewmodel/keyed_list_model.h) as the QML type KeyedListModel of
// "Velvane.Panels": views declare a list they are handed by this type. QML never creates one.

#include "viewmodel/keyed_list_model.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace velvane::panels {

struct KeyedListModelType {
    Q_GADGET
    QML_FOREIGN(velvane::viewmodel::KeyedListModelBase)
    QML_NAMED_ELEMENT(KeyedListModel)
    QML_UNCREATABLE("a window model's list, handed down")
};

}  // namespace velvane::panels
