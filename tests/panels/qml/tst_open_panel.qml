import QtQuick
import QtQuick.Dialogs
import QtTest
import Velvane.Panels as P

// The open panel in the window's look: a path field always on screen, folders opened by a
// double click or a typed path, and "Choose this folder" choosing the folder shown, from
// inside it (the toolkit's folder dialog disabled its button there). Run on this test's own
// folders: the folder of this file and the one above it.
TestCase {
    id: testCase
    name: "OpenPanel"
    when: windowShown
    visible: true
    width: 720
    height: 560

    readonly property url here: Qt.resolvedUrl(".")
    readonly property url above: Qt.resolvedUrl("..")

    Component { id: panelComponent; P.OpenPanel {} }
    Component { id: spyComponent; SignalSpy {} }

    function bare(url) { return String(url).replace(/\/$/, "") }

    function makePanel(properties) {
        const panel = createTemporaryObject(panelComponent, testCase, properties)
        verify(panel)
        return panel
    }

    function rowNamed(panel, name) {
        const list = findChild(panel.contentItem, "openPanelEntries")
        tryVerify(function() { return list.count > 0 }, 3000, "the folder lists its entries")
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            if (row && row.fileName === name) return row
        }
        return null
    }

    function test_chooseThisFolderFromInsideIt() {
        const panel = makePanel({ folders: true, title: "Choose a music folder", currentFolder: testCase.above })
        const accepted = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "accepted" })
        panel.open()
        tryVerify(function() { return panel.opened })
        const path = findChild(panel.contentItem, "openPanelPath")
        verify(path.visible, "the path field is on screen")
        compare(bare(path.text), bare(testCase.above).replace("file://", ""))
        const qml = rowNamed(panel, "qml")
        verify(qml !== null, "the folder lists qml")
        // Picked by a click, opened by Return on the list.
        mouseClick(qml)
        const list = findChild(panel.contentItem, "openPanelEntries")
        list.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return bare(panel.currentFolder) === bare(testCase.here) })
        const choose = findChild(panel.contentItem, "openPanelChoose")
        compare(choose.text, "Choose this folder")
        verify(choose.enabled, "the button works inside the folder")
        mouseClick(choose)
        compare(accepted.count, 1)
        compare(bare(panel.selectedFolder), bare(testCase.here))
        verify(!panel.visible)
    }

    function test_aTypedPathOpensAFolderOrChoosesAFile() {
        const panel = makePanel({ fileMode: FileDialog.OpenFile, nameFilters: ["QML files (*.qml)"],
                                  currentFolder: testCase.above })
        const accepted = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "accepted" })
        const rejected = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "rejected" })
        panel.open()
        tryVerify(function() { return panel.opened })
        const path = findChild(panel.contentItem, "openPanelPath")
        verify(path.activeFocus, "the path field takes the keys at once")
        // Relative to the folder shown.
        path.text = "qml"
        keyClick(Qt.Key_Return)
        tryVerify(function() { return bare(panel.currentFolder) === bare(testCase.here) })
        verify(!findChild(panel.contentItem, "openPanelChoose").enabled, "no file chosen yet")
        path.text = "nothing-here"
        keyClick(Qt.Key_Return)
        compare(findChild(panel.contentItem, "openPanelProblem").text, "There is nothing at this path.")
        path.text = "tst_open_panel.qml"
        keyClick(Qt.Key_Return)
        compare(accepted.count, 1)
        compare(String(panel.selectedFile), bare(testCase.here) + "/tst_open_panel.qml")
        compare(rejected.count, 0)

        // Escape is a cancel.
        panel.open()
        tryVerify(function() { return panel.opened })
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !panel.visible })
        compare(rejected.count, 1)
        compare(accepted.count, 1)
    }

    // The save panel: the name field holds the suggested name with the keys (its stem
    // selected, so typing replaces it); Return saves under the typed name inside the folder
    // shown, with the default suffix; a file's name is taken by a click; Escape cancels.
    function test_saveModeTypesANameAndReturnSaves() {
        const panel = makePanel({ fileMode: FileDialog.SaveFile, acceptLabel: "Save", defaultSuffix: "txt",
                                  nameFilters: ["QML files (*.qml)"], currentFolder: testCase.here,
                                  selectedFile: bare(testCase.here) + "/party-log-2.txt" })
        const accepted = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "accepted" })
        const rejected = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "rejected" })
        panel.open()
        tryVerify(function() { return panel.opened })
        const name = findChild(panel.contentItem, "openPanelName")
        verify(name.visible, "the name field is on screen")
        verify(name.activeFocus, "the name field takes the keys at once")
        compare(name.text, "party-log-2.txt")
        compare(name.selectedText, "party-log-2")
        compare(findChild(panel.contentItem, "openPanelChoose").text, "Save")
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !panel.visible })
        compare(rejected.count, 1)
        compare(accepted.count, 0)

        panel.open()
        tryVerify(function() { return panel.opened })
        compare(name.text, "party-log-2.txt")
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_Delete)
        verify(!findChild(panel.contentItem, "openPanelChoose").enabled, "nothing to save under")
        keyClick(Qt.Key_Return)
        compare(accepted.count, 0)
        compare(findChild(panel.contentItem, "openPanelProblem").text, "Type a name for the file.")
        keySequence("x")
        keySequence("y")
        keyClick(Qt.Key_Return)
        compare(accepted.count, 1)
        compare(String(panel.selectedFile), bare(testCase.here) + "/xy.txt")
        compare(rejected.count, 1)

        // A click on a file takes its name; "Save" saves under it (the owner asks before replacing).
        panel.open()
        tryVerify(function() { return panel.opened })
        tryVerify(function() { return rowNamed(panel, "tst_open_panel.qml") !== null }, 3000, "the folder lists this file")
        mouseClick(rowNamed(panel, "tst_open_panel.qml"))
        compare(name.text, "tst_open_panel.qml")
        mouseClick(findChild(panel.contentItem, "openPanelChoose"))
        compare(accepted.count, 2)
        compare(String(panel.selectedFile), bare(testCase.here) + "/tst_open_panel.qml")
    }
}
