import QtQuick
import QtQuick.Controls
import Quillo

// A thin line saying when a list was last read from the marketplace ("Обновлено в 12:03"),
// or why it could not be ("Нет сети") while the stored copy is shown.
Label {
    objectName: "freshnessLine"
    visible: text.length > 0
    font.pixelSize: Theme.type.caption
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
