#pragma once
// NVarChecker: watches an expression and runs a command line, with the new value in place of
// "{}", whenever the value changes; once more at creation with the first value. It watches in
// play mode while its screen space is on top, whatever the play state of its parents.
// Engine thread only.

#include <memory>
#include <string>

#include "scene/StateObj.h"
#include "script/ParseHandler.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class sVarChecker : public NState_Abstract {
public:
    // CTweenCtrl after the node and location; no play state.
    sVarChecker();
};

class NVarChecker : public StateObj<sVarChecker> {
public:
    explicit NVarChecker(std::wstring name);
    ~NVarChecker() override;

    // Runs the command once with the first value. Null, with "NVarChecker: invalid input", when
    // the name, the expression or the command is empty.
    static std::shared_ptr<NVarChecker> Create(const std::wstring& name, const std::wstring& expression,
                                               const std::wstring& command);
    // From a saved "obj" element: created again (its command runs once with the value at load
    // time), then the saved previous value restored. Null after a failed check.
    static std::shared_ptr<NVarChecker> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // The components' fixed step, then the change check.
    void Update_Fixed() override;
    void Draw() override {}
    void SaveToData(pugi::xml_node obj) override;

    // The command formatted with fmt's rules ("{{" and "}}" one brace each) and its own braces
    // expanded, with the value in place of every "{}" as one argument whatever it holds; the
    // value is never expanded.
    std::wstring FormatCommand(const std::wstring& value);

private:
    // The line FormatCommand gives, marked expanded so that its run does not expand it again.
    ParseHandler MakeLine(const std::wstring& value);
    std::wstring Evaluate() const;

    // Outside the line-tracked state: a rollback does not restore them, a save does.
    std::wstring _check_var_equation;
    std::wstring _check_var_previous_value;
    std::wstring _command_on_var_update;
};

} // namespace kmr
