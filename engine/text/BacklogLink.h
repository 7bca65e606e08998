#pragma once
// What the buttons, the trackbars, the dialogue and colour commands, the restore and the editor
// ask of the backlog object without naming it: the core's start-up installs the backlog's
// operations here once. Members left empty do nothing. Engine thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace kmr {

class NObj;

// A shown backlog line's place and voice: the row counted from the first shown line, and the
// voice file with the voice command's third and fourth arguments. No voice: `file` is empty.
struct ShownLineVoice {
    std::int32_t row = -1;
    std::wstring file;
    std::wstring arg3;
    std::wstring arg4;
};

struct BacklogLink {
    // The voice of the line `index` counted from the first shown line (also known as
    // GetVoiceEntryInView); an empty file past the shown lines or for a line without a voice.
    // The backlog's voice buttons ask it; until it is installed no line has a voice.
    std::function<ShownLineVoice(NObj& backlog, std::int32_t index)> GetShownLineVoice;
    // Records a shown dialogue text: a new entry, or appended to the last one. False after the
    // backlog reported why it refused the text. Until it is installed nothing is recorded.
    std::function<bool(NObj& backlog, const std::wstring& text, bool newLine)> PushNewLine;
    // The page's scroll position, 0 at the first page and 1 at the last, and scrolling to one
    // (a trackbar bound to "vn_backlog_pos"). Until installed it reads 0 and writes nothing.
    std::function<float(NObj& backlog)> GetScrollFraction;
    std::function<void(NObj& backlog, float fraction)> SetScrollFraction;
    // Scrolls by rows (negative: towards older rows, showing a hidden backlog); past the newest
    // row with `closeAtEnd` it hides the backlog and lets the parser read on.
    std::function<void(NObj& backlog, std::int32_t lines, bool closeAtEnd)> ScrollBacklog;
    // Clears the lines and lets go of the formatting textbox, when the editor jumps to the top
    // of the script. Until it is installed the backlog keeps what it holds.
    std::function<void(NObj& backlog)> ResetBacklog;
};

// Replaces the installed operations (an empty record removes them).
void SetBacklogLink(BacklogLink link);
const BacklogLink& GetBacklogLink();

} // namespace kmr
