import QtQuick
import QtQuick.Dialogs

// The program's one file dialog (photos to send, CSV and feed exports, quick replies). The
// platform's own dialog where it has one (Windows; GTK or the desktop portal on Linux), Qt Quick's
// otherwise. Its buttons are named here: the system's language may not be Russian, and Qt Quick's
// own dialog says "Open" even when it saves. Made when asked for, gone when closed.
FileDialog {
    id: dialog
    acceptLabel: fileMode === FileDialog.SaveFile ? "Сохранить" : "Открыть"
    rejectLabel: "Отмена"
    onVisibleChanged: if (!visible) dialog.destroy()
}
