import QtQuick
import QtQuick.Layouts
import Quillo

// The local store on the settings screen: its size, how long messages are kept, and clearing
// it. Without a store this run the lines say so and offer nothing.
ColumnLayout {
    id: section
    required property SettingsScreenState settings
    signal retentionRequested()
    signal clearRequested()
    spacing: 0
    Layout.fillWidth: true

    SettingsItem {
        objectName: "storeSizeItem"
        iconName: "storage"
        title: "Сохранено на этом компьютере"
        subtitle: section.settings.storeSizeText
    }
    SettingsItem {
        objectName: "retentionItem"
        enabled: section.settings.storeAvailable && !section.settings.storeBusy
        iconName: "history"
        title: "Хранить сообщения"
        subtitle: section.settings.retentionText
        arrow: true
        onClicked: section.retentionRequested()
    }
    SettingsItem {
        objectName: "clearStoreItem"
        enabled: section.settings.storeAvailable && !section.settings.storeBusy
        iconName: "delete_sweep"
        title: "Очистить локальные данные"
        subtitle: section.settings.storeBusy ? "Очищаем..." : "Чаты и сообщения загрузятся заново с Авито"
        onClicked: section.clearRequested()
    }
}
