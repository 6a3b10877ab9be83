# What `cmake --install` puts in place, and the Debian package made of it (scripts/package.sh).
include(GNUInstallDirs)
# Installing (and CPack) takes what was built instead of building everything first: the package
# needs the executable alone (scripts/package.sh builds it; the test tree has it already).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QUILLO_APP_ID "app.quillo.Quillo")
# The X11 window class Qt gives the window (WM_CLASS "quillo", "Quillo Desktop"): the application name.
set(QUILLO_WM_CLASS "Quillo Desktop")

install(TARGETS quillo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/linux/${QUILLO_APP_ID}.desktop
                 ${PROJECT_BINARY_DIR}/packaging/${QUILLO_APP_ID}.desktop @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/linux/${QUILLO_APP_ID}.metainfo.xml
                 ${PROJECT_BINARY_DIR}/packaging/${QUILLO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${QUILLO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${QUILLO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # Drawn from the brand mark by scripts/make_assets.py.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

set(CPACK_PACKAGE_NAME "quillo")
set(CPACK_PACKAGE_VENDOR "Quillo")
set(CPACK_PACKAGE_CONTACT "Quillo <support@quillo.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for Avito sellers: chats, notifications, listings")
set(CPACK_PACKAGE_DESCRIPTION "Quillo Desktop keeps several Avito seller accounts in one window: the buyers' chats of every account, notifications of new messages (also from the tray), listings with their statistics, and wallet analytics.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillo.app")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # quillo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
# The libraries the executable links come from dpkg-shlibdeps; what Qt loads at run time (QML
# modules, the platform plugins) no linker sees, so it is listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtquick-shapes, qml6-module-qt5compat-graphicaleffects, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-color-emoji, qt6-wayland, gnome-keyring")
include(CPack)
