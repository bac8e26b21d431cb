// A list of formulas, each beside its name on one base line, and a field that edits the
// chosen one as you type (a mark-up that cannot be drawn shows its message in red).
import QtQuick
import QtQuick.Controls
import Tessarel

Window {
    id: window
    width: 560
    height: 320
    visible: true
    color: "white"
    title: qsTr("Formulas")

    ListModel {
        id: formulas
        ListElement { name: "Energy"; markup: "<i>E</i> = <i>mc</i><sup>2</sup>" }
        ListElement { name: "Speed"; markup: "<i>v</i> = \\frac{{<i>s</i>}{<i>t</i>}}" }
        ListElement { name: "Circle"; markup: "<i>S</i> = <font face=\"symbol\">p</font><i>r</i><sup>2</sup>" }
        ListElement { name: "Angles"; markup: "<font face=\"symbol\">a</font><sub>1</sub> + <font face=\"symbol\">b</font><sub>2</sub> = 90&#176;" }
        ListElement { name: "Colour"; markup: "<font color=\"navy\">x</font><sup>2</sup> &#8804; <font color=\"red\">1</font>" }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        TextField {
            id: editor
            objectName: "editor"
            width: parent.width
            placeholderText: qsTr("Mark-up of the chosen formula")
            text: formulas.get(list.currentIndex).markup
            onTextEdited: formulas.setProperty(list.currentIndex, "markup", text)
        }

        ListView {
            id: list
            objectName: "list"
            width: parent.width
            height: parent.height - editor.height - parent.spacing
            spacing: 12
            clip: true
            model: formulas

            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string markup
                width: ListView.view.width
                height: Math.max(formula.height, label.height) + 8

                Rectangle {
                    anchors.fill: parent
                    color: row.ListView.isCurrentItem ? "#e8eef8" : "transparent"
                }
                TapHandler { onTapped: row.ListView.view.currentIndex = row.index }

                Text {
                    id: label
                    objectName: "label"
                    x: 4
                    width: 80
                    text: row.name + ":"
                    font.pixelSize: 18
                    // On the formula's base line, whatever the formula's height.
                    anchors.baseline: formula.baseline
                }
                Formula {
                    id: formula
                    objectName: "formula"
                    x: label.x + label.width + 8
                    y: 4
                    markup: row.markup
                    font.pixelSize: 18
                }
            }
        }
    }
}
