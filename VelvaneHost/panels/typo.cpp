/*
 * Checks which font families are installed and stores a preferred or fallback name for each family
 * property.
 */
#include "panels/typo.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace velvane::panels {

Typo::Typo(QObject* parent) : QObject(parent) {
    // One list serves all three checks. The font database needs a live QGuiApplication, so that
    // must exist before this object is made.
    const QStringList families = QFontDatabase::families();
    family_ = families.contains(QStringLiteral("Inter")) ? QStringLiteral("Inter") : QGuiApplication::font().family();
    if (families.contains(QStringLiteral("Material Icons"))) iconFamily_ = QStringLiteral("Material Icons");
    emojiFamily_ = families.contains(QStringLiteral("Noto Color Emoji")) ? QStringLiteral("Noto Color Emoji")
                                                                         : QGuiApplication::font().family();
}

}  // namespace velvane::panels
