#pragma once
// NStateLoop: a state machine written in script for its parent object. It keeps one parallel
// parser, named after the parent, reading the section that starts at the bookmark "prefix +
// state"; changing the state moves that parser to the new state's bookmark. While its screen
// space is not on top or its play state is not playing, the parser is held. In play mode only.
// Engine thread only.

#include <memory>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class Parser;

class sStateLoop : public NState_Abstract {
public:
    // CPlayable (playing) and CTweenCtrl after the node and location.
    sStateLoop();

    std::wstring parent_name;
    std::wstring loop_cmd_filepath;
    std::wstring loop_cmd_bookmark_prefix;
    std::wstring state;
};

class NStateLoop : public StateObj<sStateLoop> {
public:
    explicit NStateLoop(std::wstring name);
    // In play mode ends the parallel parser: the loop is gone for good.
    ~NStateLoop() override;

    static std::shared_ptr<NStateLoop> Create(std::wstring name, std::wstring parent_name,
                                              std::wstring loop_cmd_filepath,
                                              const std::wstring& loop_cmd_bookmark_prefix,
                                              const std::wstring& state);
    // From a saved "obj" element; starts no parser. Null after a failed check.
    static std::shared_ptr<NStateLoop> CreateFromData(pugi::xml_node obj_node);

    // False while inactive (nothing changes) or when the new state's bookmark does not exist
    // (the state is stored, the parser stays where it was).
    bool SetState(const std::wstring& new_state);
    // Its screen space on top and its play state playing.
    bool IsActive();

    void Update() override;
    // Starts, releases or holds the parallel parser, then the components' fixed step.
    void Update_Fixed() override;
    void Draw() override {}
    void SaveToData(pugi::xml_node obj) override;

    // The line that starts the parallel parser at the current state's bookmark. Every value is
    // one argument, whatever blanks or quotes it holds.
    std::wstring MakeStartLine();

private:
    // The parallel parser of the parent; null when it is not running.
    std::shared_ptr<Parser> FindLoopParser();
};

} // namespace kmr
