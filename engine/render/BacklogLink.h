#pragma once
// What the render manager asks of the backlog object, which lives in an area built above this
// one: the backlog installs its operations here when it is created. Members left empty do
// nothing. Engine thread only.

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
    // Lays the backlog's pending text out into its text box before the frame is drawn.
    std::function<void(NObj& backlog)> FlushPendingText;
    // The voice of the line `index` counted from the first shown line (also known as
    // GetVoiceEntryInView); an empty file past the shown lines or for a line without a voice.
    // The backlog's voice buttons ask it; until it is installed no line has a voice.
    std::function<ShownLineVoice(NObj& backlog, std::int32_t index)> GetShownLineVoice;
};

// Replaces the installed operations (an empty record removes them).
void SetBacklogLink(BacklogLink link);
const BacklogLink& GetBacklogLink();

} // namespace kmr
