// Stands in for the player on the real page (index.html): writes a slot below SaveData/ as the
// engine does (a temporary file renamed into place), or, when the slot is already there from an
// earlier visit, reads it back. Its console lines are compared by tests/web/player/run.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <emscripten.h>

int main() {
    std::ifstream in("SaveData/saveslot1.xml", std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        emscripten_log(EM_LOG_CONSOLE, "kmr: check: saves: found '%s'", text.str().c_str());
        return 0;
    }
    {
        std::ofstream out("SaveData/saveslot1.xml.part", std::ios::binary | std::ios::trunc);
        out << "slot one";
    }
    if (std::rename("SaveData/saveslot1.xml.part", "SaveData/saveslot1.xml") != 0) {
        emscripten_log(EM_LOG_CONSOLE | EM_LOG_ERROR, "kmr: check: saves: the rename failed");
        return 1;
    }
    emscripten_log(EM_LOG_CONSOLE | EM_LOG_WARN, "kmr: check: saves: wrote slot 1");
    return 0;
}
