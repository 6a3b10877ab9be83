# The accounts hub: its state, the registry as a QML singleton and the add dialog.
target_sources(quillo_ui PRIVATE
  features/accounts/routes.cpp
  features/accounts/accounts_singleton.h
  features/accounts/accounts_screen.cpp features/accounts/accounts_screen.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/accounts/AccountsScreen.qml
  features/accounts/AccountCard.qml
  features/accounts/AddAccountDialog.qml
  features/accounts/HubEmptyState.qml
  features/accounts/AccountList.qml
)
