import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The program's language, named in both so that a player who reads only one finds it.
ColumnLayout {
    id: picker
    spacing: 6

    Label {
        text: "Idioma / Language"
        color: Theme.yellow
        font.pixelSize: 18
        font.bold: true
    }
    ComboBox {
        id: choice
        objectName: "languagePicker"
        Layout.fillWidth: true
        Accessible.name: "Idioma / Language"
        textRole: "text"
        valueRole: "value"
        // Each language in its own words, never translated.
        model: [
            { value: "", text: qsTr("Idioma del sistema") },
            { value: "es", text: "Español" },
            { value: "en", text: "English" }
        ]
        // Not indexOfValue(): bound before the model is in place, it stays at -1 and the
        // box shows nothing.
        currentIndex: ["", "es", "en"].indexOf(LanguageSettings.eleccion)
        onActivated: index => LanguageSettings.elegir(valueAt(index))
        contentItem: Label {
            leftPadding: 12
            text: choice.displayText
            elide: Text.ElideRight
            color: Theme.white
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
    }
}
