// Lua, pugixml and fmt together under Node.js: a Lua error is caught through setjmp/longjmp,
// and a document is saved with tab indentation.
#include <lua.hpp>

#include <fmt/format.h>
#include <pugixml.hpp>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

int runLua() {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  int status = luaL_dostring(lua, "local s = 0 for i = 1, 10 do s = s + i end return s, _VERSION");
  if (status != LUA_OK) {
    std::printf("lua failed: %s\n", lua_tostring(lua, -1));
    lua_close(lua);
    return 1;
  }
  std::printf("lua %lld %s\n", static_cast<long long>(lua_tointeger(lua, -2)), lua_tostring(lua, -1));
  lua_settop(lua, 0);
  // luaL_dostring folds the status to 0 or 1; the error kind needs the two steps apart.
  status = luaL_loadstring(lua, "error('boom')");
  if (status == LUA_OK) status = lua_pcall(lua, 0, LUA_MULTRET, 0);
  std::printf("lua error %s: %s\n", status == LUA_ERRRUN ? "caught" : "missed",
              lua_tostring(lua, -1));
  lua_close(lua);
  return 0;
}

void runXml() {
  pugi::xml_document doc;
  doc.load_string("<project><scene name=\"start\"/></project>");
  doc.child("project").append_attribute("disallowOpen") = "true";
  std::ostringstream text;
  doc.save(text, "\t");
  std::fputs(text.str().c_str(), stdout);
}

}  // namespace

int main() {
  if (runLua() != 0) return 1;
  runXml();
  fmt::print("fmt {} {}\n", 42, 3.14);
  return 0;
}
