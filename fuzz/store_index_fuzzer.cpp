// Feeds arbitrary text as the published store's index and a patch index (scrambled as the
// exporter writes them), then looks a resource up through them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "ProjectFolder.h"
#include "foundation/Filepath.h"
#include "foundation/ResourceStore.h"
#include "foundation/Scrambler.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamLoadMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kmr::fuzz::ProjectFolder project;
    // The first byte says which indexes exist (bit 0 the game's store, bit 1 a patch); both
    // read the rest of the input.
    if (size == 0) return 0;
    std::string index(reinterpret_cast<const char*>(data) + 1, size - 1);
    kmr::ScrambleData(index, -1);
    for (const auto& [bit, folder] : {std::pair{1, "Data/_"}, std::pair{2, "Patch"}}) {
        project.Remove(folder);
        if ((data[0] & bit) != 0) project.Put(std::string(folder) + "/0.mcdat", index);
    }

    // The loader settles once whether a store is there; a fresh one looks again for this input.
    project.StartLoader();
    kmr::CStreamLoadMgr& loader = kmr::CStreamLoadMgr::GetInstance();
    (void)loader.LoadStoreIndex();
    (void)loader.load_stream(kmr::NFilepath(L"Images/a.png"), kmr::kLocationData);
    return 0;
}
