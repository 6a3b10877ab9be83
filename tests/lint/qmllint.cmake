# Runs qmllint over every QML file of the program and fails on any warning.
# cmake -DQMLLINT=... -DSOURCE_DIR=<repo>/src -DMODULE_DIR=<build>/src -DSHIM_DIR=<dir> -DALLOW_FILE=<list>
#       -P qmllint.cmake
# Files named in ALLOW_FILE are linted too, but their warnings are reported without failing.
cmake_policy(SET CMP0057 NEW)

# Debian's Qt5Compat.GraphicalEffects lacks the type file of its private part, so every import
# of it warns. A copy of the module with an empty type file stands in front of the system one.
set(qml_root "/usr/lib/x86_64-linux-gnu/qt6/qml")
execute_process(COMMAND /usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_QML
                OUTPUT_VARIABLE found_root OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE paths_rc)
if(paths_rc EQUAL 0 AND IS_DIRECTORY "${found_root}")
  set(qml_root "${found_root}")
endif()
set(effects "${qml_root}/Qt5Compat/GraphicalEffects")
set(import_args --bare)
if(EXISTS "${effects}/qmldir" AND NOT EXISTS "${effects}/private/plugins.qmltypes")
  file(REMOVE_RECURSE "${SHIM_DIR}")
  file(COPY "${effects}" DESTINATION "${SHIM_DIR}/Qt5Compat" PATTERN "*.so" EXCLUDE)
  file(WRITE "${SHIM_DIR}/Qt5Compat/GraphicalEffects/private/plugins.qmltypes"
       "import QtQuick.tooling 1.2\nModule {}\n")
  list(APPEND import_args -I "${SHIM_DIR}")
endif()
list(APPEND import_args -I "${MODULE_DIR}" -I "${qml_root}")

# Screens and components take every colour from the theme's roles: a colour literal in them
# is a colour that does not follow the light and dark themes.
file(GLOB_RECURSE themed RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/features/*" "${SOURCE_DIR}/components/*")
set(literals "")
foreach(f IN LISTS themed)
  if(f MATCHES "\\.(qml|cpp|h)$")
    file(STRINGS "${SOURCE_DIR}/${f}" hits REGEX "[\"']#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
    foreach(h IN LISTS hits)
      string(STRIP "${h}" h)
      list(APPEND literals "${f}: ${h}")
    endforeach()
  endif()
endforeach()
if(literals)
  list(JOIN literals "\n" shown)
  message(FATAL_ERROR "colour literals outside the theme:\n${shown}")
endif()

file(GLOB_RECURSE all_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.qml")
list(SORT all_files)
set(allowed "")
if(EXISTS "${ALLOW_FILE}")
  file(STRINGS "${ALLOW_FILE}" allowed REGEX "^[^#].*\\.qml$")
endif()
set(checked "")
set(tolerated "")
foreach(f IN LISTS all_files)
  if(f IN_LIST allowed)
    list(APPEND tolerated "${f}")
  else()
    list(APPEND checked "${f}")
  endif()
endforeach()
if(NOT checked)
  message(FATAL_ERROR "no QML files found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND "${QMLLINT}" ${import_args} ${checked}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(tolerated)
  execute_process(COMMAND "${QMLLINT}" ${import_args} ${tolerated}
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE allowed_rc
                  OUTPUT_VARIABLE allowed_out ERROR_VARIABLE allowed_out)
  if(NOT allowed_rc EQUAL 0)
    message(STATUS "Tolerated for now (${ALLOW_FILE}):\n${allowed_out}")
  endif()
endif()
list(LENGTH checked n)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qmllint found problems in ${n} checked files:\n${out}")
endif()
message(STATUS "qmllint: ${n} files clean")
