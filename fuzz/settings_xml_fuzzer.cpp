// Feeds arbitrary bytes as a project's settings.xml to the settings reader: the sections, an
// attribute read with its default added, and the read-folder copy.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <pugixml.hpp>

#include "ProjectFolder.h"
#include "foundation/ConfigFileChecks.h"
#include "foundation/HelperXML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kmr::fuzz::ProjectFolder project;
    // A settings copy saved by an earlier input would be read in place of this one.
    project.ClearWriteFolder();
    project.Put("settings.xml", std::string_view(reinterpret_cast<const char*>(data), size));
    NHelperXML::ResetCachedState();

    (void)NHelperXML::getConfigSettings();
    (void)NHelperXML::getConfigGameSettings();
    (void)NHelperXML::getConfigSettings_FromReadDirectory();
    (void)NHelperXML::getOrAddAttribute_fromConfigSetting(L"Width");
    (void)NHelperXML::getOrAddAttribute_fromConfigGameSetting(L"TextSpeed");
    pugi::xml_document doc;
    (void)NHelperXML::LoadConfigFile(doc);
    // The checks start-up makes: the screen size, and why a file that is there cannot be used.
    int width = 0;
    int height = 0;
    // Read sizes are in range; 0 means not written.
    const auto inRange = [](int side) {
        return side == 0 || (side >= NHelperXML::kMinScreenDimension && side <= NHelperXML::kMaxScreenDimension);
    };
    if (NHelperXML::ReadConfigScreenSize(width, height, true) && (!inRange(width) || !inRange(height))) {
        __builtin_trap();
    }
    (void)NHelperXML::ConfigFileParseProblem();
    return 0;
}
