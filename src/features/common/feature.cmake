# What every screen shares: the screen-state base and display bounds.
target_sources(quillo_ui PRIVATE
  features/common/screen_state.cpp features/common/screen_state.h
  features/common/account_screen_state.cpp features/common/account_screen_state.h
  features/common/display_text.cpp features/common/display_text.h
  features/common/shown_list_model.cpp features/common/shown_list_model.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/common/NoAccountState.qml
)
