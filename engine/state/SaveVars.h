#pragma once
// Saving and rolling back: the text a slot shows, what a save leaves out, and rollback points.
// Part of SysVars; engine thread only.

#include <cstdint>
#include <string>

#include "scene/LineTrackVar.h"
#include "state/CurrentState.h"

namespace kmr {

// Each stored in one byte; any number may be stored, the named ones are those readers test.
enum class SaveTextMethod : std::uint8_t {
    line_breaks_as_blanks = 0,  // a save slot's text shows its line breaks as blanks
    keep_line_breaks = 1,
};
enum class RollbackPointAutoAdd : std::uint8_t {
    none = 0,
    on_auto_wait = 1,  // each automatic end of reading also adds a rollback point
};

struct SaveVars {
    LineTrackVar<SaveTextMethod> save_text_method{SaveTextMethod::line_breaks_as_blanks};
    LineTrackVar<std::wstring> noSaveRange;
    LineTrackVar<std::wstring> noSaveScreenshotRange;
    LineTrackVar<RollbackPointAutoAdd> rollbackPointAutoAddMethod{RollbackPointAutoAdd::none};
    LineTrackVar<std::int32_t> rollbackPointsMax{0};
};

} // namespace kmr
