import QtQuick
import QtTest
import Velvane.Panels as P

TestCase {
    id: testCase
    name: "NetworkStatusChip"
    when: windowShown
    // A TestCase is hidden by default; what it shows must be visible to take input.
    visible: true
    width: 500
    height: 200

    Component {
        id: chipComponent
        P.NetworkStatusChip {}
    }

    function test_warning_data() {
        return [
            { tag: "host: no warning", warn: false, different: false, shown: false },
            { tag: "host: never, even on another subnet", warn: false, different: true, shown: false },
            { tag: "DJ on the same subnet", warn: true, different: false, shown: false },
            { tag: "DJ on another subnet", warn: true, different: true, shown: true },
        ]
    }

    function test_warning(data) {
        const chip = createTemporaryObject(chipComponent, testCase,
                                           { linkText: "Wi-Fi \u00B7 OK", warnSubnet: data.warn, differentSubnet: data.different })
        const warning = findChild(chip, "networkSubnetWarning")
        compare(warning.visible, data.shown)
        compare(warning.text, "Different network than the host \u2014 join the same Wi-Fi.")
    }

    function test_dot_data() {
        return [
            { tag: "good", quality: "good", rgb: [0.188, 0.89, 0.478] },
            { tag: "ok", quality: "ok", rgb: [1.0, 0.839, 0.039] },
            { tag: "weak", quality: "weak", rgb: [1.0, 0.176, 0.333] },
        ]
    }

    function test_dot(data) {
        const chip = createTemporaryObject(chipComponent, testCase, { linkText: "Home · Good", quality: data.quality })
        const dot = findChild(chip, "networkQualityDot")
        fuzzyCompare(dot.color.r, data.rgb[0], 0.002)
        fuzzyCompare(dot.color.g, data.rgb[1], 0.002)
        fuzzyCompare(dot.color.b, data.rgb[2], 0.002)
        compare(dot.width, 7)
    }

    function test_linkTextIsTheAccessibleName() {
        const chip = createTemporaryObject(chipComponent, testCase, { linkText: "<i>Home</i> \u00B7 Weak" })
        compare(chip.Accessible.name, "<i>Home</i> \u00B7 Weak")
        const text = findChild(chip, "networkLinkText")
        compare(text.text, "<i>Home</i> \u00B7 Weak")
        compare(text.textFormat, Text.PlainText)
    }
}
