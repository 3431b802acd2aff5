# Writes a C++ source holding every symbol drawing of this folder, keyed by its file name without
# ".svg", with its size from the width and height attributes.
file(GLOB svgs "${SYMBOL_DIR}/*.svg")
list(SORT svgs)
set(body "")
foreach(svg IN LISTS svgs)
  get_filename_component(name "${svg}" NAME)
  string(REGEX REPLACE "\\.svg$" "" name "${name}")
  file(READ "${svg}" text)
  string(REGEX MATCH "width=\"([0-9.]+)\"" _ "${text}")
  set(width "${CMAKE_MATCH_1}")
  string(REGEX MATCH "height=\"([0-9.]+)\"" _ "${text}")
  set(height "${CMAKE_MATCH_1}")
  string(APPEND body "      {\"${name}\", {R\"svg(${text})svg\", ${width}, ${height}}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from platform/appkit/symbols/*.svg at build time.
#include <map>
#include <string>

#include \"platform/appkit/SymbolCatalog.h\"

const SymbolDrawing* findSymbolDrawing(const std::string& name) {
  static const std::map<std::string, SymbolDrawing> drawings = {
${body}  };
  auto it = drawings.find(name);
  return it == drawings.end() ? nullptr : &it->second;
}
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
