#include "vars/SaveSlots.h"

#include "foundation/Filepath.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr {

bool SaveSlotExists(const std::wstring& slot) {
    if (!CStreamLoadMgr::Exists()) return false;
    const NFilepath stored = NHelperXML::GetStoredFilepath(NFilepath(L"SaveData/saveslot" + slot + L".xml"));
    // Not cached: a slot file removed or written by anyone shows at once.
    return CStreamLoadMgr::GetInstance().get_stream(stored, kCacheNone, kLocationWrite) != nullptr;
}

} // namespace kmr
