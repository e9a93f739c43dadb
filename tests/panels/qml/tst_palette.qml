import QtQuick
import QtTest
import Velvane.Panels as P

TestCase {
    name: "Palette"

    function test_namedColours_data() {
        return [
            { tag: "background", colour: P.Palette.background, rgb: [17, 17, 17] },
            { tag: "panel", colour: P.Palette.panel, rgb: [31, 31, 31] },
            { tag: "panelRaised", colour: P.Palette.panelRaised, rgb: [43, 43, 43] },
            { tag: "slate", colour: P.Palette.slate, rgb: [38, 40, 51] },
            { tag: "mutedText", colour: P.Palette.mutedText, rgb: [138, 144, 168] },
            { tag: "yellow", colour: P.Palette.yellow, rgb: [255, 214, 10] },
            { tag: "yellowInk", colour: P.Palette.yellowInk, rgb: [26, 21, 0] },
            { tag: "greenInk", colour: P.Palette.greenInk, rgb: [4, 33, 15] },
        ]
    }

    function test_namedColours(data) {
        verify(Qt.colorEqual(data.colour, Qt.rgba(data.rgb[0] / 255, data.rgb[1] / 255, data.rgb[2] / 255, 1)),
               data.tag + " is " + data.colour)
        compare(data.colour.a, 1)
    }

    function test_channelColours_data() {
        return [
            { tag: "red", colour: P.Palette.channelRed, rgb: [1.0, 0.176, 0.333] },
            { tag: "green", colour: P.Palette.channelGreen, rgb: [0.188, 0.89, 0.478] },
            { tag: "blue", colour: P.Palette.channelBlue, rgb: [0.184, 0.482, 1.0] },
        ]
    }

    function test_channelColours(data) {
        fuzzyCompare(data.colour.r, data.rgb[0], 1e-4)
        fuzzyCompare(data.colour.g, data.rgb[1], 1e-4)
        fuzzyCompare(data.colour.b, data.rgb[2], 1e-4)
        compare(data.colour.a, 1)
    }
}
