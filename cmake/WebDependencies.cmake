# The browser build's libraries: static WebAssembly builds in the prefix that scripts/web/deps
# makes (KMR_WEB_PREFIX, from build/web/toolchain.env unless given on the command line), and the
# header-only libraries linked into its include folder. pkg-config searches that prefix only, so
# no desktop library can slip in. GL, EGL and OpenAL come with emscripten (KMR_WEB_LDFLAGS).
find_package(PkgConfig REQUIRED)

set(KMR_WEB_TOOLCHAIN_ENV "${PROJECT_SOURCE_DIR}/build/web/toolchain.env" CACHE FILEPATH
    "What scripts/web/deps wrote for the browser build")
if(EXISTS "${KMR_WEB_TOOLCHAIN_ENV}")
  file(STRINGS "${KMR_WEB_TOOLCHAIN_ENV}" kmr_web_env_lines REGEX "^KMR_WEB_[A-Z_]+='")
  foreach(line IN LISTS kmr_web_env_lines)
    if(line MATCHES "^(KMR_WEB_[A-Z_]+)='(.*)'$")
      set(name "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      # A value given on the command line wins.
      if(NOT DEFINED ${name})
        set(${name} "${value}")
      endif()
    endif()
  endforeach()
endif()
# Single-threaded: threads would need pages served with cross-origin isolation headers, which a
# plain web host does not send.
set(kmr_web_prefix "${KMR_WEB_PREFIX}")
if(NOT kmr_web_prefix OR NOT EXISTS "${kmr_web_prefix}/lib/pkgconfig")
  message(FATAL_ERROR "No browser libraries at '${kmr_web_prefix}': run scripts/web/deps first")
endif()
message(STATUS "Browser libraries: ${kmr_web_prefix}")

set(ENV{PKG_CONFIG_LIBDIR} "${kmr_web_prefix}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Flags for every compile and link: exceptions (the engine catches library errors), and the
# browser's GL and OpenAL at link time.
separate_arguments(kmr_web_cxxflags UNIX_COMMAND "${KMR_WEB_CXXFLAGS}")
separate_arguments(kmr_web_ldflags UNIX_COMMAND "${KMR_WEB_LDFLAGS}")
add_compile_options(${kmr_web_cxxflags})
add_link_options(${kmr_web_cxxflags})

# An imported target from a pkg-config module of the prefix, linked statically. Without
# find_library: emscripten's toolchain would look for the archives inside its own sysroot only.
function(kmr_web_module target)
  string(MAKE_C_IDENTIFIER "KMR_WEB_PC_${ARGV1}" var)
  pkg_check_modules(${var} REQUIRED QUIET ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${var}_STATIC_INCLUDE_DIRS};${kmr_web_prefix}/include"
    INTERFACE_COMPILE_OPTIONS "${${var}_STATIC_CFLAGS_OTHER}"
    INTERFACE_LINK_LIBRARIES "${${var}_STATIC_LDFLAGS}")
endfunction()

kmr_web_module(PkgConfig::SDL2 sdl2)
kmr_web_module(PkgConfig::LUA lua5.3)
kmr_web_module(PkgConfig::WEBP libwebp)
kmr_web_module(PkgConfig::FREETYPE freetype2)
kmr_web_module(ZLIB::ZLIB zlib)
kmr_web_module(pugixml::pugixml pugixml)
kmr_web_module(fmt::fmt fmt)
kmr_web_module(date::date-tz date-tz)
kmr_web_module(PkgConfig::SNDFILE sndfile)
kmr_web_module(PkgConfig::FFMPEG libavformat libavcodec libswresample libavutil)

# Header-only, from the prefix's links to the desktop -dev packages' headers.
foreach(target IN ITEMS nlohmann_json::nlohmann_json glm::glm)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${kmr_web_prefix}/include")
endforeach()
add_library(kmr_concurrentqueue INTERFACE)
target_include_directories(kmr_concurrentqueue SYSTEM INTERFACE "${kmr_web_prefix}/include")
set(CONCURRENTQUEUE_INCLUDE_DIR "${kmr_web_prefix}/include")
set(DATE_INCLUDE_DIR "${kmr_web_prefix}/include")
set(STB_INCLUDE_DIR "${kmr_web_prefix}/include")
set(TINYGLTF_INCLUDE_DIR "${kmr_web_prefix}/include")

# Brought by KMR_WEB_LDFLAGS (GL, EGL, OpenAL) or absent in a single-threaded page (threads).
foreach(target IN ITEMS Threads::Threads PkgConfig::GLESV2 PkgConfig::EGL PkgConfig::OPENAL)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
endforeach()
