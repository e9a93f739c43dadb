// The named colours: exact 255ths, opaque sRGB, one shared value per colour.

#include "panels/palette.h"

#include <QTest>

#include <cmath>

using velvane::panels::Palette;

using Accessor = const QColor& (*)();
// Qt Test keeps column values through Qt's meta-type system, and this declares the function
// pointer type to it.
Q_DECLARE_METATYPE(Accessor)

class PaletteTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds this slot by its _data suffix, calls it first, and then runs the slot of the
    // same name once for each row. Column names and types here must match the QFETCH lines there,
    // or the test fails at run time.
    void namedColoursAreExact255ths_data() {
        QTest::addColumn<Accessor>("colour");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        // Rows hold the accessor rather than a colour, so the test can call it twice and compare
        // addresses.
        QTest::newRow("background") << Accessor(&Palette::background) << 17 << 17 << 17;
        QTest::newRow("panel") << Accessor(&Palette::panel) << 31 << 31 << 31;
        QTest::newRow("panelRaised") << Accessor(&Palette::panelRaised) << 43 << 43 << 43;
        QTest::newRow("slate") << Accessor(&Palette::slate) << 38 << 40 << 51;
        QTest::newRow("mutedText") << Accessor(&Palette::mutedText) << 138 << 144 << 168;
        QTest::newRow("yellow") << Accessor(&Palette::yellow) << 255 << 214 << 10;
        QTest::newRow("yellowInk") << Accessor(&Palette::yellowInk) << 26 << 21 << 0;
        QTest::newRow("greenInk") << Accessor(&Palette::greenInk) << 4 << 33 << 15;
        QTest::newRow("systemOrange") << Accessor(&Palette::systemOrange) << 255 << 159 << 10;
        QTest::newRow("systemRed") << Accessor(&Palette::systemRed) << 255 << 69 << 58;
    }

    void namedColoursAreExact255ths() {
        QFETCH(Accessor, colour);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const QColor& c = colour();
        QCOMPARE(c.spec(), QColor::Rgb);
        // QColor stores 16 bits a component, and 65535 is 255 × 257, so whole 255ths lose nothing:
        // 17 is kept as 4369, and 4369 / 65535 is 17 / 255.
        QCOMPARE(c.redF(), red / 255.0f);
        QCOMPARE(c.greenF(), green / 255.0f);
        QCOMPARE(c.blueF(), blue / 255.0f);
        QCOMPARE(c.alpha(), 255);
        // Comparing values would also pass for equal copies; only the address shows that one
        // object is shared.
        QVERIFY2(&colour() == &c, "every read returns the one shared colour");
    }

    void channelColoursKeepTheirFractions_data() {
        QTest::addColumn<Accessor>("colour");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        // These fractions aren't whole 255ths (0.176 × 255 is 44.88), so they are kept as doubles
        // and need a table of their own.
        QTest::newRow("red") << Accessor(&Palette::channelRed) << 1.0 << 0.176 << 0.333;
        QTest::newRow("green") << Accessor(&Palette::channelGreen) << 0.188 << 0.89 << 0.478;
        QTest::newRow("blue") << Accessor(&Palette::channelBlue) << 0.184 << 0.482 << 1.0;
    }

    void channelColoursKeepTheirFractions() {
        QFETCH(Accessor, colour);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        const QColor& c = colour();
        // QColor keeps 16 bits a component: within half a 65535th of the fraction.
        constexpr double kTolerance = 0.5 / 65535.0 + 1e-7;
        // For 0.176 the nearest step is 11534 of 65535, about 0.0000024 away, within the tolerance
        // of about 0.0000077. The extra 1e-7 leaves room for redF returning a float.
        QVERIFY(std::abs(c.redF() - red) <= kTolerance);
        QVERIFY(std::abs(c.greenF() - green) <= kTolerance);
        QVERIFY(std::abs(c.blueF() - blue) <= kTolerance);
        QCOMPARE(c.alphaF(), 1.0f);
        QVERIFY(&colour() == &c);
    }
};

// QColor needs no window system, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(PaletteTest)
#include "palette_test.moc"
