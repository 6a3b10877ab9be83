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

  # What Debian asks of every package: a manual page, the copyright and a changelog, the last two
  # compressed the way its tools do (gzip -9n: no name, no time stamp in the header).
  # SOURCE_DATE_EPOCH, when set, fixes the changelog's date.
  string(TIMESTAMP QUILLO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/linux/quillo.1 ${PROJECT_BINARY_DIR}/packaging/quillo.1 @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/linux/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  find_program(QUILLO_GZIP gzip REQUIRED)
  foreach(doc quillo.1 changelog)
    execute_process(COMMAND ${QUILLO_GZIP} -9n -c ${PROJECT_BINARY_DIR}/packaging/${doc}
                    OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${doc}.gz COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/packaging/quillo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/linux/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillo)
endif()

set(CPACK_PACKAGE_NAME "quillo")
set(CPACK_PACKAGE_VENDOR "Quillo")
set(CPACK_PACKAGE_CONTACT "Quillo <support@quillo.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for Avito sellers: chats, notifications, listings")
# Lines under 80 characters: Debian shows the description as written.
set(CPACK_PACKAGE_DESCRIPTION "Quillo Desktop keeps several Avito seller accounts in one window: the
buyers' chats of every account, notifications of new messages (also from the
tray), listings with their statistics, and wallet analytics.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillo.app")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # quillo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Directories 0755 and files 0644/0755 whatever the builder's umask (lintian checks).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The libraries the executable links come from dpkg-shlibdeps; what Qt loads at run time (QML
# modules, plug-ins) no linker sees, so it is listed here. The suite's package_contents test
# runs the program and every dialog and fails on a module or plug-in none of these provides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QUILLO_RUNTIME_PACKAGES
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qt5compat-graphicaleffects qt6-qpa-plugins libqt6svg6
  # The xcb platform plug-in opens it for the pointer theme.
  libxcursor1
  # The local store's encrypted SQLite. Named here as well as found by dpkg-shlibdeps, so the
  # package asks for it whichever build links the store.
  libsqlcipher0)
list(JOIN QUILLO_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The platform's own file dialog (GTK desktops) where one exists; Qt Quick's serves otherwise.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-noto-core, fonts-noto-color-emoji, qt6-wayland, gnome-keyring, qt6-gtk-platformtheme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-xdgdesktopportal-platformtheme")
include(CPack)
