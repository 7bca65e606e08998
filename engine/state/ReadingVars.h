#pragma once
// How the reader moves through the text: read and skip modes, automatic waits and line breaks,
// the textbox in use and the backlog's settings. Part of SysVars; engine thread only.

#include <cstdint>
#include <string>

#include "foundation/Vector2.h"
#include "scene/LineTrackVar.h"
#include "state/CurrentState.h"

namespace kmr {

// Stored in one byte; any number may be stored, the named ones are those readers test.
enum class TextAutoWaitMethod : std::uint8_t {
    never = 0,
    selected_lines = 1,  // at the text lines the text-line handler selects for this mode
    every_two_lines = 2, // once the parser is two lines past the previous automatic end
};

struct ReadingVars {
    std::uint8_t textReadMethod = 0;  // 0 normal, 1 automatic, 2 skipping; not line-tracked
    std::uint8_t textSkipMethod = 1;  // not line-tracked
    LineTrackVar<bool> backlogShowing{false};
    LineTrackVar<std::wstring> backlog_current_speaker;
    LineTrackVar<std::wstring> backlog_new_page_prefix;
    LineTrackVar<CoreMath::Vector2<int>> backlog_voice_button_offset;
    LineTrackVar<bool> backlog_overwrite_playing_voices{true};
    LineTrackVar<std::wstring> curBacklogUseTextboxName;
    LineTrackVar<std::wstring> curUseTextareaName;
    LineTrackVar<bool> textOverflowAutoWait{true};
    LineTrackVar<TextAutoWaitMethod> textAutoWait{TextAutoWaitMethod::never};
    LineTrackVar<bool> textAutoNewline{false};
    LineTrackVar<bool> restoreReadOnContinue{true};
};

} // namespace kmr
