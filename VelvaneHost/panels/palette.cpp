/*
 * Supplies the shared colours as function-local statics, so C++ callers and the QML properties
 * read the same values. Each accessor builds its colour on the first call and then returns a
 * reference to it. The properties are CONSTANT and have no change signal, so a colour must not
 * change while the program runs.
 */
#include "panels/palette.h"

#include "panels/readable_ink.h"

namespace velvane::panels {

namespace {

// Components must lie in 0 to 255; QColor returns an invalid colour for anything outside.
QColor from255(int red, int green, int blue) { return QColor::fromRgb(red, green, blue); }

// The channel colours are given as fractions; QColor keeps 16 bits a component, so they are
// stored as given rather than rounded to 255ths.
QColor fromFractions(float red, float green, float blue) {
    return QColor::fromRgbF(red, green, blue, 1.0f);
}

// Takes components as fractions from 0 to 1, not as 255ths.
QColor fromRgb(const Rgb& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f); }

}  // namespace

Palette::Palette(QObject* parent) : QObject(parent) {}

const QColor& Palette::background() { static const QColor c = from255(17, 17, 17); return c; }
const QColor& Palette::panel() { static const QColor c = from255(31, 31, 31); return c; }
const QColor& Palette::panelRaised() { static const QColor c = from255(43, 43, 43); return c; }
const QColor& Palette::slate() { static const QColor c = from255(38, 40, 51); return c; }
const QColor& Palette::mutedText() { static const QColor c = from255(138, 144, 168); return c; }
const QColor& Palette::yellow() { static const QColor c = from255(255, 214, 10); return c; }
const QColor& Palette::yellowInk() { static const QColor c = from255(26, 21, 0); return c; }
const QColor& Palette::greenInk() { static const QColor c = from255(4, 33, 15); return c; }
// These two use named constants defined elsewhere, so a change there also changes the palette.
const QColor& Palette::systemOrange() { static const QColor c = fromRgb(kSystemOrange); return c; }
const QColor& Palette::systemRed() { static const QColor c = fromRgb(kSystemRed); return c; }

const QColor& Palette::channelRed() {
    // 0.176 of 255 is 44.88, which from255() could not express.
    static const QColor c = fromFractions(1.0f, 0.176f, 0.333f);
    return c;
}
const QColor& Palette::channelGreen() {
    static const QColor c = fromFractions(0.188f, 0.89f, 0.478f);
    return c;
}
const QColor& Palette::channelBlue() {
    static const QColor c = fromFractions(0.184f, 0.482f, 1.0f);
    return c;
}

}  // namespace velvane::panels
