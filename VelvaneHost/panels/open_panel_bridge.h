#pragma once
// The QML singleton `OpenPanelPaths`: what the open panel (OpenPanel.qml) asks of the file
// system and of its rules (open_panel_rules.h): what a typed path names, the folder above one,
// the name filters' patterns, a folder's text for the path field, the name a save is under.
// GUI thread; stateless.

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class OpenPanelPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit OpenPanelPaths(QObject* parent = nullptr) : QObject(parent) {}

    // A map {url, kind}: kind "folder", "file" or "missing" for what `text` names seen from
    // `shownFolder`; "" (and no url) for an empty text. A QVariant, so QML reads it as a plain
    // JS object.
    Q_INVOKABLE [[nodiscard]] static QVariant resolve(const QString& text, const QUrl& shownFolder);
    // The folder above `folder`; the same folder at the top.
    Q_INVOKABLE [[nodiscard]] static QUrl parentFolder(const QUrl& folder);
    // "*.mp3", "*.m4a", … of filters such as "Audio files (*.mp3 *.m4a)".
    Q_INVOKABLE [[nodiscard]] static QStringList patterns(const QStringList& filters);
    // The name a save panel saves under: `text` with ".<suffix>" when it names no extension.
    Q_INVOKABLE [[nodiscard]] static QString withSuffix(const QString& text, const QString& suffix);
    // The last part of a file's local path, as the save panel's name field shows it.
    Q_INVOKABLE [[nodiscard]] static QString fileName(const QUrl& file);
    // The local path of a folder, as the path field shows it.
    Q_INVOKABLE [[nodiscard]] static QString pathText(const QUrl& folder);
    Q_INVOKABLE [[nodiscard]] static QUrl home();
};

}  // namespace velvane::panels
