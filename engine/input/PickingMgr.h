#pragma once
// CPickingMgr: when one click reaches several clickable objects, each posts a pick entry instead
// of running its command, and once per tick the manager runs all of them or only the top-most
// one, as the current screen space's button filter range says (touchFilterRange).
//
// Engine thread only.

#include <functional>
#include <string>
#include <vector>

#include "foundation/Singleton.h"

namespace kmr {

struct PickEntry {
    // The posting object's world depth.
    float depth = 0.0f;
    std::function<void()> action;
};

class CPickingMgr : public CoreUtility::Singleton<CPickingMgr> {
public:
    void Push(PickEntry entry);
    // Range 0 (or none): every entry in posting order; 1: the first of the greatest depth;
    // anything else runs none. Empties the list either way.
    void Update();

private:
    std::vector<PickEntry> _entries;
    // The invalid range last reported and its screen space, so that it is logged once, not on
    // every tick.
    std::wstring _reported_space;
    int _reported_range = 0;
};

} // namespace kmr
