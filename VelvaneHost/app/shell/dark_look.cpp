/*
 * Fills the three colour groups of a palette from the named panel colours and makes it the
 * application's palette, next to the style that draws with it.
 */
#include "app/shell/dark_look.h"

#include "panels/palette.h"

#include <QGuiApplication>
#include <QQuickStyle>

namespace velvane::app {

using panels::Palette;

QPalette darkPalette() {
    const QColor white(Qt::white);
    QPalette p;
    // Active and inactive get the same colours, so a window keeps its look when it loses focus;
    // only disabled differs.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // If the choice yields a temporary, the const reference keeps it alive until the end of
        // this pass.
        const QColor& ink = disabled ? Palette::mutedText() : white;
        p.setColor(group, QPalette::Window, Palette::background());
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, Palette::panel());
        p.setColor(group, QPalette::AlternateBase, Palette::panelRaised());
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::PlaceholderText, Palette::mutedText());
        p.setColor(group, QPalette::Button, Palette::panelRaised());
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::ToolTipBase, Palette::panel());
        p.setColor(group, QPalette::ToolTipText, white);
        // Highlight and its text switch together, so a disabled selection does not put muted text
        // on yellow.
        p.setColor(group, QPalette::Highlight, disabled ? Palette::slate() : Palette::yellow());
        p.setColor(group, QPalette::HighlightedText, disabled ? Palette::mutedText() : Palette::yellowInk());
        p.setColor(group, QPalette::Link, Palette::channelBlue());
        p.setColor(group, QPalette::LinkVisited, Palette::channelBlue());
        // A factor of 140 multiplies the colour's HSV value by 1.4, so a value of 50 becomes 70.
        p.setColor(group, QPalette::Light, Palette::panelRaised().lighter(140));
        p.setColor(group, QPalette::Midlight, Palette::panelRaised());
        p.setColor(group, QPalette::Mid, Palette::panel());
        p.setColor(group, QPalette::Dark, Palette::background());
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

void applyDarkLook() {
    // Without an explicit choice Qt Quick Controls picks a default style, which may not follow the
    // palette.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setPalette(darkPalette());
}

}  // namespace velvane::app
