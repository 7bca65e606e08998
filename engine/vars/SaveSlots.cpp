#include "vars/SaveSlots.h"

#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr {

namespace {

std::wstring SlotStem(std::int32_t slot) { return L"SaveData/saveslot" + std::to_wstring(slot); }

} // namespace

NFilepath SlotBasePath(std::int32_t slot) { return NFilepath(SlotStem(slot)); }

NFilepath SlotFilepath(std::int32_t slot) { return NFilepath(SlotStem(slot) + L".xml"); }

std::wstring SlotImagePath(std::int32_t slot) { return SlotStem(slot) + L".png"; }

bool SaveSlotExists(const std::wstring& slot) {
    if (!CStreamLoadMgr::Exists()) return false;
    const NFilepath stored = NHelperXML::GetStoredFilepath(NFilepath(L"SaveData/saveslot" + slot + L".xml"));
    // Not cached: a slot file removed or written by anyone shows at once.
    return CStreamLoadMgr::GetInstance().get_stream(stored, kCacheNone, kLocationWrite) != nullptr;
}

} // namespace kmr
