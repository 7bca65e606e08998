# The browser player: kesmar-game as kmr.js and kmr.wasm, staged with its page as the editor's
# template _export/webgl/ in KMR_WEB_TEMPLATE_DIR (scripts/web/build: build/web/_export/webgl/).
set(KMR_WEB_TEMPLATE_DIR "${PROJECT_SOURCE_DIR}/build/web/_export/webgl" CACHE PATH
    "Where the browser template is staged")

add_executable(kesmar-game kesmar-game/main.cpp)
target_link_libraries(kesmar-game PRIVATE kmr_engine)
set_target_properties(kesmar-game PROPERTIES OUTPUT_NAME kmr SUFFIX ".js")
# The page is our own (index.html): emscripten's HTML output is not used. The page's loader
# needs the file system and the run dependencies before main.
target_link_options(kesmar-game PRIVATE ${kmr_web_ldflags} -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1
  "SHELL:-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency']" -lidbfs.js)

set(kmr_web_page "${CMAKE_CURRENT_SOURCE_DIR}/kesmar-game/web/index.html")
add_custom_target(web-template ALL
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${KMR_WEB_TEMPLATE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${kmr_web_page}" "$<TARGET_FILE_DIR:kesmar-game>/kmr.js"
          "$<TARGET_FILE_DIR:kesmar-game>/kmr.wasm" "${KMR_WEB_TEMPLATE_DIR}/"
  DEPENDS kesmar-game "${kmr_web_page}"
  COMMENT "Staging the browser template in ${KMR_WEB_TEMPLATE_DIR}"
  VERBATIM)
