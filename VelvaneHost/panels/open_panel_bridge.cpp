/*
 * Connects QML's URLs and QStrings to the toolkit-free rules in open_panel_rules.h, converting on
 * the way in and back on the way out. The rules work on path text alone; resolve() adds the one
 * look at the disk, to tell a folder from a file. Nothing is stored between calls.
 */
#include "panels/open_panel_bridge.h"

#include "panels/open_panel_rules.h"

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

namespace velvane::panels {
namespace {

std::filesystem::path pathOf(const QUrl& url) { return std::filesystem::path(url.toLocalFile().toStdString()); }
QUrl urlOf(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

QVariant OpenPanelPaths::resolve(const QString& text, const QUrl& shownFolder) {
    const auto path = typedPath(text.toStdString(), pathOf(shownFolder), QDir::homePath().toStdString());
    // The map has no url key here, so QML reads `url` as undefined; check `kind` first.
    if (!path) return QVariantMap{{QStringLiteral("kind"), QString()}};
    const QFileInfo info(QString::fromStdString(path->string()));
    // QFileInfo follows symbolic links, so a link to a folder is a "folder". Whatever is neither a
    // folder nor a regular file, such as a broken link, ends up as "missing".
    const QString kind = info.isDir() ? QStringLiteral("folder") : info.isFile() ? QStringLiteral("file")
                                                                                 : QStringLiteral("missing");
    return QVariantMap{{QStringLiteral("url"), urlOf(*path)}, {QStringLiteral("kind"), kind}};
}

QUrl OpenPanelPaths::parentFolder(const QUrl& folder) {
    const std::filesystem::path path = pathOf(folder).lexically_normal();
    // A URL that is not a local file gives an empty path, and the root has nothing above it; both
    // come back unchanged.
    if (path.empty() || path == path.root_path()) return folder;
    // The rule for remembering a folder also serves for going up, as it returns the parent:
    // "/music/party" gives "/music".
    const auto above = folderToRemember(path);
    return above ? urlOf(*above) : folder;
}

QStringList OpenPanelPaths::patterns(const QStringList& filters) {
    std::vector<std::string> texts;
    for (const QString& filter : filters) texts.push_back(filter.toStdString());
    QStringList out;
    for (const std::string& pattern : namePatterns(texts)) out.push_back(QString::fromStdString(pattern));
    return out;
}

QString OpenPanelPaths::withSuffix(const QString& text, const QString& suffix) {
    return QString::fromStdString(nameWithSuffix(text.toStdString(), suffix.toStdString()));
}

QString OpenPanelPaths::fileName(const QUrl& file) { return QFileInfo(file.toLocalFile()).fileName(); }

QString OpenPanelPaths::pathText(const QUrl& folder) { return folder.toLocalFile(); }

QUrl OpenPanelPaths::home() { return QUrl::fromLocalFile(QDir::homePath()); }

}  // namespace velvane::panels
