# kmr_add_test_area(<name> LABEL <label> [OWN_MAIN] LIBS <libs...>)
# One GoogleTest executable per area: every *.cpp under the folder is compiled in. OWN_MAIN: the
# area brings its own main() (for example to make a QApplication) instead of GoogleTest's.
# Each area is one CTest test that runs the whole executable (see kmr_add_gtest_run): its test
# name is the area's name. Label x11: the executable runs under its own Xvfb server
# (xvfb-run -a), with Qt and SDL on X11.
function(kmr_add_test_area name)
  cmake_parse_arguments(ARG "OWN_MAIN" "LABEL" "LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  if(ARG_OWN_MAIN)
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  # Shared test fixtures live in tests/support.
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(test_${name} PRIVATE KMR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                                  KMR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_LABEL STREQUAL "x11")
    find_program(KMR_XVFB_RUN xvfb-run REQUIRED)
    # True colour: xvfb-run's default screen is 8 bits deep, too few for the engine's GL window.
    # libxkbcommon-x11 copies length-bounded names that lack a NUL with strndup, which ASan's
    # strict string checks report; the other tests keep the checks of scripts/test.
    set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR
      "env;QT_QPA_PLATFORM=xcb;SDL_VIDEODRIVER=x11;ALSOFT_DRIVERS=null;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0;${KMR_XVFB_RUN};-a;-s;-screen 0 1280x1024x24 -nolisten tcp")
  endif()
  kmr_add_gtest_run(${name} test_${name} LABEL ${ARG_LABEL})
endfunction()

# kmr_add_gtest_run(<test name> <executable target> LABEL <label> [FILTER <gtest filter>])
# One CTest test that runs every GoogleTest test of the executable (or those FILTER selects) in
# one process. A process per test cost about a second of start-up each (the sanitized
# executables are large), thirty times what the tests themselves took. To run one test:
# <executable> --gtest_filter=Suite.Name. The executable's CROSSCOMPILING_EMULATOR, if any,
# wraps the run.
function(kmr_add_gtest_run test_name target)
  cmake_parse_arguments(ARG "" "LABEL;FILTER" "" ${ARGN})
  set(filter_arg "")
  if(ARG_FILTER)
    set(filter_arg "--gtest_filter=${ARG_FILTER}")
  endif()
  add_test(NAME ${test_name} COMMAND ${target} ${filter_arg})
  set_tests_properties(${test_name} PROPERTIES LABELS ${ARG_LABEL})
endfunction()

# kmr_add_bench(<name> LIBS <libs...>): one Google Benchmark program per area.
function(kmr_add_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(bench_${name} ${sources} "${PROJECT_SOURCE_DIR}/bench/BenchMain.cpp")
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} kmr_platform benchmark::benchmark)
  target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
endfunction()
