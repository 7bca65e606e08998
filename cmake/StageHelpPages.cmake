# Writes the help pages the editor opens into one flat folder, which scripts/run stages beside
# the editor: the README, the guides of data/Docs and the command reference. Links in the
# sources point along the repository (data/Docs/..., the command file); here they point at the
# flat folder's names, so every link opens from the staged editor's folder too.
#   cmake -DSOURCE_DIR=<repo> -DREFERENCE=<CommandReference.html> -DOUT=<folder> -P StageHelpPages.cmake
file(MAKE_DIRECTORY "${OUT}")
file(GLOB guides "${SOURCE_DIR}/data/Docs/*.md")
foreach(page "${SOURCE_DIR}/README.md" ${guides})
  file(READ "${page}" text)
  string(REPLACE "](data/Docs/" "](" text "${text}")
  string(REPLACE "](../../README.md" "](README.md" text "${text}")
  string(REPLACE "](data/Config/Commands.xml)" "](CommandReference.html)" text "${text}")
  get_filename_component(name "${page}" NAME)
  file(WRITE "${OUT}/${name}.part" "${text}")
  file(RENAME "${OUT}/${name}.part" "${OUT}/${name}")
endforeach()
file(COPY "${REFERENCE}" DESTINATION "${OUT}")
