# Every third-party library comes from a Debian package (scripts/install-deps). The browser
# build (KMR_WEB) takes them from the prefix that scripts/web/deps builds instead.
if(KMR_WEB)
  include("${CMAKE_CURRENT_LIST_DIR}/WebDependencies.cmake")
  return()
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)

# moodycamel ConcurrentQueue and date/tz are header-only.
find_path(CONCURRENTQUEUE_INCLUDE_DIR concurrentqueue/concurrentqueue.h REQUIRED)
add_library(kmr_concurrentqueue INTERFACE)
target_include_directories(kmr_concurrentqueue SYSTEM INTERFACE "${CONCURRENTQUEUE_INCLUDE_DIR}")

find_path(DATE_INCLUDE_DIR date/tz.h REQUIRED)
# Debian's date-tz library is built on the system zoneinfo; its target carries the matching
# definitions (USE_OS_TZDB, HAS_STRING_VIEW), which every user of tz.h must share.
find_package(date CONFIG REQUIRED COMPONENTS date-tz)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.3)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
find_package(ZLIB REQUIRED)
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
find_path(TINYGLTF_INCLUDE_DIR tiny_gltf.h PATH_SUFFIXES tinygltf REQUIRED)

find_package(Qt5 COMPONENTS Core Gui Widgets REQUIRED)

if(KMR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KMR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
