# The browser build of linefront: the same game code compiled with Emscripten
# into a folder of static files (index.html, linefront.js, linefront.wasm,
# linefront.data with sprites and sounds, clips beside). scripts/build-web
# configures it with emcmake; the root CMakeLists.txt includes this file
# instead of the desktop targets when the compiler is Emscripten.
#
# Only header-only parts of the desktop's libraries are used (fmt, spdlog,
# MessagePack); they are seen through a folder of links so that no other
# system header can be picked up. SQLite is the amalgamation in
# LINEFRONT_SQLITE_DIR (the npm package better-sqlite3 ships it).
set(LINEFRONT_SQLITE_DIR "${CMAKE_SOURCE_DIR}/tests/browser/node_modules/better-sqlite3/deps/sqlite3"
    CACHE PATH "Folder with the SQLite amalgamation (sqlite3.c, sqlite3.h)")
set(LINEFRONT_WEB_ASSETS "" CACHE PATH "Generated assets to package (a desktop build's assets folder)")
if(NOT EXISTS "${LINEFRONT_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "no sqlite3.c in ${LINEFRONT_SQLITE_DIR} (npm ci in tests/browser)")
endif()
if(NOT EXISTS "${LINEFRONT_WEB_ASSETS}/block.png")
  message(FATAL_ERROR "LINEFRONT_WEB_ASSETS must name a desktop build's assets folder")
endif()

set(LF_WEB_HEADERS ${CMAKE_BINARY_DIR}/web-headers)
file(MAKE_DIRECTORY ${LF_WEB_HEADERS})
foreach(entry fmt spdlog msgpack msgpack.hpp)
  if(NOT EXISTS ${LF_WEB_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${LF_WEB_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()

add_compile_options(-Wall -Wextra -Wno-deprecated-experimental-coroutine)
add_compile_definitions(FMT_HEADER_ONLY=1 SPDLOG_FMT_EXTERNAL=1 SPDLOG_NO_EXCEPTIONS=1 FMT_EXCEPTIONS=0
  MSGPACK_NO_BOOST=1
  LINEFRONT_GAME_ID="${LINEFRONT_GAME_ID}" LINEFRONT_PRIVACY_URL="${LINEFRONT_PRIVACY_URL}"
  LINEFRONT_SOURCE_DIR="/source" LINEFRONT_ASSET_DIR="/assets")

add_library(lf_sqlite STATIC ${LINEFRONT_SQLITE_DIR}/sqlite3.c)
target_include_directories(lf_sqlite SYSTEM PUBLIC ${LINEFRONT_SQLITE_DIR})
# One thread, no extensions to load; the page's file system holds the file.
target_compile_definitions(lf_sqlite PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0
  SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_OMIT_DEPRECATED)
target_compile_options(lf_sqlite PRIVATE -w -Oz)

file(GLOB LF_WEB_PLATFORM CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
file(GLOB_RECURSE LF_WEB_GAME CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/common/*.cpp ${CMAKE_SOURCE_DIR}/rules/*.cpp ${CMAKE_SOURCE_DIR}/match/*.cpp
  ${CMAKE_SOURCE_DIR}/pieces/*.cpp
  ${CMAKE_SOURCE_DIR}/net/*.cpp ${CMAKE_SOURCE_DIR}/main_screen/*.cpp ${CMAKE_SOURCE_DIR}/title/*.cpp
  ${CMAKE_SOURCE_DIR}/skins/*.cpp ${CMAKE_SOURCE_DIR}/review/*.cpp)
# The wire format, as the desktop client and the server speak it.
file(GLOB LF_WEB_PROTO CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/proto/*.cpp)
file(GLOB LF_WEB_BACKENDS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/*.cpp)
# The app layer: the screen registry, the bot, and the page's entry point and bot (app/web/).
set(LF_WEB_APP
  ${CMAKE_SOURCE_DIR}/app/Bot.cpp ${CMAKE_SOURCE_DIR}/app/ComputerPlayer.cpp ${CMAKE_SOURCE_DIR}/app/Screens.cpp
  ${CMAKE_SOURCE_DIR}/app/LabelReport.cpp ${CMAKE_SOURCE_DIR}/app/web/WebMain.cpp ${CMAKE_SOURCE_DIR}/app/web/PageBot.cpp)
# The desktop's GL passes, scene drawing and GL objects, unchanged; the window is the page's.
set(LF_WEB_GL
  ${CMAKE_SOURCE_DIR}/platform/media/GlRenderer_Bloom.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/GlRenderer_Create.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/GlRenderer_Diff.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/GlRenderer_Passes.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/GlRenderer_Scene.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/GlResources.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/SpriteBatch.cpp
  ${CMAKE_SOURCE_DIR}/platform/media/TextCache_Lookup.cpp)

add_executable(linefront ${LF_WEB_PLATFORM} ${LF_WEB_GAME} ${LF_WEB_BACKENDS} ${LF_WEB_GL} ${LF_WEB_APP}
  ${LF_WEB_PROTO}
  ${CMAKE_SOURCE_DIR}/platform/net/NetRoomService.cpp ${CMAKE_SOURCE_DIR}/platform/net/MatchRecorder.cpp)
# The one version string, as the desktop build makes it.
configure_file(${CMAKE_SOURCE_DIR}/common/Version.h.in ${CMAKE_BINARY_DIR}/generated/common/Version.h @ONLY)
target_include_directories(linefront PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_include_directories(linefront SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/platform/web/include ${LF_WEB_HEADERS})
target_link_libraries(linefront PRIVATE lf_sqlite)
target_link_options(linefront PRIVATE
  -sUSE_WEBGL2=1 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFORCE_FILESYSTEM=1
  -lidbfs.js -lwebsocket.js
  "SHELL:-sEXPORTED_RUNTIME_METHODS=['FS','UTF8ToString','allocateUTF8','addRunDependency','removeRunDependency']"
  --pre-js ${CMAKE_SOURCE_DIR}/platform/web/pre.js
  --use-preload-plugins
  "SHELL:--preload-file ${CMAKE_BINARY_DIR}/web-assets@/assets")
set_target_properties(linefront PROPERTIES SUFFIX ".js")
set_property(TARGET linefront APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/pre.js)
