#include "vars/SaveSlots.h"

#include "foundation/SaveSlotFile.h"

namespace kmr {

namespace {

std::wstring SlotStem(std::int32_t slot) { return L"SaveData/saveslot" + std::to_wstring(slot); }

} // namespace

NFilepath SlotBasePath(std::int32_t slot) { return NFilepath(SlotStem(slot)); }

NFilepath SlotFilepath(std::int32_t slot) { return NFilepath(SlotStem(slot) + L".xml"); }

std::wstring SlotImagePath(std::int32_t slot) { return SlotStem(slot) + L".png"; }

bool SaveSlotExists(const std::wstring& slot) {
    // Looked at afresh and never read: a slot file removed or written by anyone shows at once,
    // and a huge one costs nothing here.
    return SaveSlotFileExists(NFilepath(L"SaveData/saveslot" + slot + L".xml"));
}

} // namespace kmr
