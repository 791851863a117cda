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
        currentIndex: indexOfValue(LanguageSettings.eleccion)
        onActivated: LanguageSettings.elegir(currentValue)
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
