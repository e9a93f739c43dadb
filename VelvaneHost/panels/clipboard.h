#pragma once
// The QML singleton `Clipboard`: what the panels' copy buttons put on the desktop's clipboard,
// through the engine's clipboard interface. QtTextClipboard is that interface over QClipboard;
// tests install a fake in its place.
//
// GUI thread.

#include "engine/text_clipboard.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

// The desktop's clipboard: clears it, then puts one plain-text string on it.
class QtTextClipboard final : public engine::TextClipboard {
public:
    void setText(const std::string& text) override;
};

class PanelClipboard : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Clipboard)
    QML_SINGLETON

public:
    explicit PanelClipboard(QObject* parent = nullptr);

    // Where copies go from now on (the caller keeps it alive while QML runs); none: the
    // desktop's clipboard.
    static void install(engine::TextClipboard* clipboard);

    Q_INVOKABLE void setText(const QString& text);
};

}  // namespace velvane::panels
