#pragma once
// What the render manager asks of the backlog object, which lives in an area built above this
// one: the backlog installs its operations here when it is created. Members left empty do
// nothing. Engine thread only.

#include <functional>

namespace kmr {

class NObj;

struct BacklogLink {
    // Lays the backlog's pending text out into its text box before the frame is drawn.
    std::function<void(NObj& backlog)> FlushPendingText;
};

// Replaces the installed operations (an empty record removes them).
void SetBacklogLink(BacklogLink link);
const BacklogLink& GetBacklogLink();

} // namespace kmr
