# Compile time. Most of a translation unit's time goes to parsing Qt's, Boost.JSON's and QCoro's
# headers again (three quarters of a typical source, measured with clang's -ftime-trace), so the
# heavy targets get precompiled headers; the QML compiler's generated sources are built in batches;
# ccache and lld are used when installed (scripts/install-deps.sh installs both). Each helper can
# be switched off to measure what it buys (the figures are in README.md, "What the commands cost").
option(QUILLO_CCACHE "Compile through ccache when it is installed" ON)
option(QUILLO_PCH "Precompiled headers for the Qt- and Boost-heavy targets" ON)
option(QUILLO_UNITY "Compile the QML compiler's generated sources in batches" ON)
option(QUILLO_LLD "Link with lld when it is installed" ON)

if(QUILLO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QUILLO_CCACHE_PROGRAM ccache)
  if(QUILLO_CCACHE_PROGRAM)
    # Paths are hashed relative to the source tree, so other build folders and clones of the same
    # sources share entries; the sloppiness is what ccache needs to cache precompiled headers.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${QUILLO_CCACHE_PROGRAM})
  endif()
endif()

if(QUILLO_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QUILLO_HAVE_LLD)
  if(QUILLO_HAVE_LLD)
    # Many test executables link the same large static libraries with debug information.
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# What nearly every source includes. Only the parts of Qt each target links, so a target's own
# headers never meet a module it does not have.
set(QUILLO_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QHash> <QtCore/QMap> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QUrl>
  <QtCore/QTimer> <QtCore/QPointer> <QtCore/QJsonObject> <QtCore/QJsonArray>
  <memory> <functional> <optional> <vector>)
set(QUILLO_PCH_CORO <boost/json.hpp> <qcoro/qcorotask.h>)
set(QUILLO_PCH_UI <QtGui/QColor> <QtGui/QGuiApplication> <QtCore/QAbstractListModel>
  <QtQml/QQmlEngine> <QtQuick/QQuickItem>)

# Called once every target exists (end of the top CMakeLists.txt).
function(quillo_apply_build_speed)
  if(QUILLO_PCH)
    target_precompile_headers(quillo_core PRIVATE ${QUILLO_PCH_CORE} ${QUILLO_PCH_CORO})
    foreach(lib quillo_platform quillo_services)
      target_precompile_headers(${lib} PRIVATE ${QUILLO_PCH_CORE} ${QUILLO_PCH_CORO})
    endforeach()
    target_precompile_headers(quillo_ui PRIVATE ${QUILLO_PCH_CORE} ${QUILLO_PCH_CORO} ${QUILLO_PCH_UI})
    if(TARGET quillo_sandbox)
      target_precompile_headers(quillo_sandbox PRIVATE ${QUILLO_PCH_CORE})
    endif()
    # The relay's sources each parse Asio, Beast (HTTP, WebSocket, TLS) and Boost.JSON.
    if(TARGET quillo_relay_server)
      target_precompile_headers(quillo_relay_server PRIVATE
        <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
        <boost/asio/ip/tcp.hpp> <boost/asio/ssl/stream.hpp> <boost/asio/steady_timer.hpp>
        <boost/asio/use_awaitable.hpp> <boost/beast/core/flat_buffer.hpp> <boost/beast/core/tcp_stream.hpp>
        <boost/beast/http.hpp> <boost/beast/ssl/ssl_stream.hpp> <boost/beast/websocket.hpp>
        <boost/json/object.hpp> <boost/json/parse.hpp> <boost/json/serialize.hpp>)
    endif()
    # Each test is one source: a header set of its own would cost more than it saves. Tests of
    # one folder with the same libraries, definitions and options share the set of the first of
    # them (GCC takes a precompiled header only under the flags it was made with, and Qt Test's
    # definitions name the folder; CMake adds -Winvalid-pch, so a mismatch fails the -Werror
    # build instead of going slow).
    set(groups "")
    foreach(dir tests/unit tests/integration tests/ui)
      if(NOT IS_DIRECTORY ${PROJECT_BINARY_DIR}/${dir})
        continue()
      endif()
      get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t IN LISTS targets)
        get_target_property(links ${t} LINK_LIBRARIES)
        get_target_property(defs ${t} COMPILE_DEFINITIONS)
        get_target_property(opts ${t} COMPILE_OPTIONS)
        list(SORT links)
        string(MD5 key "${dir}|${links}|${defs}|${opts}")
        if(NOT key IN_LIST groups)
          list(APPEND groups ${key})
          set(links_${key} ${links})
        endif()
        list(APPEND members_${key} ${t})
      endforeach()
    endforeach()
    foreach(key IN LISTS groups)
      list(LENGTH members_${key} count)
      if(count LESS 3)
        continue()
      endif()
      set(headers ${QUILLO_PCH_CORE} <QtTest/QTest> <QtTest/QSignalSpy>)
      if(links_${key} MATCHES "quillo_(core|platform|services|ui)")
        list(APPEND headers ${QUILLO_PCH_CORO})
      endif()
      if(links_${key} MATCHES "quillo_ui")
        list(APPEND headers ${QUILLO_PCH_UI})
      endif()
      list(POP_FRONT members_${key} holder)
      target_precompile_headers(${holder} PRIVATE ${headers})
      foreach(t IN LISTS members_${key})
        target_precompile_headers(${t} REUSE_FROM ${holder})
      endforeach()
    endforeach()
  endif()
  if(QUILLO_UNITY)
    # The QML compiler writes one source per QML file, each in a namespace of its own: safe to
    # batch, and each repeats the same private Qt headers. Hand-written sources stay one by one.
    get_target_property(sources quillo_ui SOURCES)
    get_target_property(source_dir quillo_ui SOURCE_DIR)
    set(handwritten "")
    foreach(s IN LISTS sources)
      if(NOT s MATCHES "/\\.rcc/qmlcache/")
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${source_dir})
        list(APPEND handwritten ${s})
      endif()
    endforeach()
    set_source_files_properties(${handwritten} TARGET_DIRECTORY quillo_ui
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    set_target_properties(quillo_ui PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()
