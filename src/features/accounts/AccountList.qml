pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillo

// The hub's list of account cards. Removal is only asked for here; the hub confirms it.
ListView {
    id: list
    required property AccountsScreenState hub
    signal removeRequested(string clientId, string name)

    model: list.hub.accounts
    spacing: 12
    topMargin: 16
    bottomMargin: 16
    clip: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    ScrollBar.vertical: ScrollBar {}
    delegate: AccountCard {
        id: accountCard
        width: Math.min(list.width - 32, 900)
        x: (list.width - width) / 2
        onClicked: list.hub.openChats(accountCard.index)
        onPersonalAuthorization: list.hub.startPersonalAuthorization(accountCard.index)
        onReauthorize: list.hub.reauthAccount(accountCard.index)
        onStatistics: list.hub.openStatistics(accountCard.index)
        onRemove: list.removeRequested(accountCard.clientId, accountCard.name)
    }
}
