# The settings screen, its dialogs and the third-party licences it shows.
target_sources(quillo_ui PRIVATE
  features/settings/routes.cpp
  features/settings/settings_screen.cpp features/settings/settings_screen.h
  features/settings/licences.cpp features/settings/licences.h
  features/settings/relay_status.cpp features/settings/relay_status.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/settings/SettingsScreen.qml
  features/settings/SettingsItem.qml
  features/settings/IntervalDialog.qml
  features/settings/AboutDialog.qml
  features/settings/HelpDialog.qml
  features/settings/LicencesDialog.qml
  features/settings/RelayStatusSection.qml
  features/settings/LocalDataSection.qml
  features/settings/RetentionDialog.qml
)
# The Qt HTTP server is part of the program only with the demo sandbox.
if(QUILLO_WITH_SANDBOX)
  set_source_files_properties(features/settings/licences.cpp PROPERTIES COMPILE_DEFINITIONS QUILLO_WITH_SANDBOX)
endif()

# Licence texts: the distribution's own copies, compiled in (":/licenses/<name>").
set(quillo_licence_files
  "/usr/share/common-licenses/LGPL-3|LGPL-3.txt"
  "/usr/share/common-licenses/GPL-3|GPL-3.txt"
  "/usr/share/common-licenses/Apache-2.0|Apache-2.0.txt"
  "/usr/share/doc/libqcoro6core0/copyright|qcoro.txt"
  "${PROJECT_SOURCE_DIR}/assets/licenses/BSL-1.0.txt|BSL-1.0.txt"
  "/usr/share/doc/libqt6keychain1/copyright|qtkeychain.txt"
  "/usr/share/doc/libsodium23/copyright|libsodium.txt"
  "/usr/share/doc/fonts-noto-core/copyright|noto-sans.txt"
  "/usr/share/doc/fonts-noto-color-emoji/copyright|noto-color-emoji.txt"
  "/usr/share/doc/fonts-material-design-icons-iconfont/copyright|material-icons.txt"
)
set(quillo_licence_paths)
foreach(entry IN LISTS quillo_licence_files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 alias)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Licence text ${path} is missing (scripts/install-deps.sh installs it)")
  endif()
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "${alias}")
  list(APPEND quillo_licence_paths "${path}")
endforeach()
qt_add_resources(quillo_ui "quillo_licences"
  PREFIX "/licenses"
  FILES ${quillo_licence_paths})
