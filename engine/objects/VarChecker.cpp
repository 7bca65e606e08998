#include "objects/VarChecker.h"

#include <pugixml.hpp>

#include "foundation/FormatEach.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "runtime/CoreHelper.h"
#include "scene/Location.h"
#include "scene/ObjData.h"
#include "scene/TweenCtrl.h"
#include "script/ParseHandler.h"
#include "vars/VarParserMgr.h"

namespace kmr {

sVarChecker::sVarChecker() { AddComponent<CTweenCtrl>(); }

NVarChecker::NVarChecker(std::wstring name) : StateObj<sVarChecker>(NType::var_checker, std::move(name)) {}

NVarChecker::~NVarChecker() = default;

std::wstring NVarChecker::Evaluate() const {
    if (!CVarParserMgr::Exists()) {
        KMR_CHECK(CVarParserMgr::Exists());
        return {};
    }
    return CVarParserMgr::GetInstance().Evaluate(_check_var_equation);
}

ParseHandler NVarChecker::MakeLine(const std::wstring& value) {
    // The command is a format: "{}" takes the value, "{{" and "}}" are one brace each, so that
    // "{{{{x}}}}" reads x when the line runs. While the command's own braces expand, a private-use
    // character the command does not hold stands in for the value.
    wchar_t slot = L'\uE000';
    while (slot < L'\uF8FF' && _command_on_var_update.find(slot) != std::wstring::npos) ++slot;
    const std::wstring_view slotText(&slot, 1);
    ParseHandler request(GetName(), NHelper::SafeFormatEach(_command_on_var_update, slotText));
    request.ExpandBracketsNow();
    // The value may be text the player typed: pasted as one argument after the expansion, it
    // cannot add arguments, pieces or comments to the command, nor be evaluated.
    NHelper::ReplaceAll(request.line, slotText, PasteIntoCommand(value));
    return request;
}

std::wstring NVarChecker::FormatCommand(const std::wstring& value) { return MakeLine(value).line; }

std::shared_ptr<NVarChecker> NVarChecker::Create(const std::wstring& name, const std::wstring& expression,
                                                 const std::wstring& command) {
    if (name.empty() || expression.empty() || command.empty()) {
        KMR_LOG_ERROR(L"NVarChecker: invalid input");
        return nullptr;
    }
    auto obj = kmr::MakePooled<NVarChecker>(NHelper::StripQuotes(name));
    obj->_check_var_equation = NHelper::StripQuotes(expression);
    obj->_command_on_var_update = NHelper::StripQuotes(command);

    const std::wstring value = obj->Evaluate();
    ParseHandler request = obj->MakeLine(value);
    const std::int32_t parser_id = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CLocation>()->parser_unique_id;
    if (CoreHelper::IsPlayMode()) {
        request.Execute(parser_id);
    } else {
        request.ParseLine(parser_id);
    }
    obj->_check_var_previous_value = value;
    return obj;
}

std::shared_ptr<NVarChecker> NVarChecker::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    const pugi::xml_node properties = obj_node.child("properties");
    const auto read = [](pugi::xml_node node, const char* attribute) {
        return NHelper::Utf8ToWString(node.attribute(attribute).as_string());
    };
    std::shared_ptr<NVarChecker> obj = Create(read(obj_node, "name"), read(properties, "_check_var_equation"),
                                              read(properties, "_command_on_var_update"));
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    obj->_check_var_previous_value = read(properties, "_check_var_previous_value");
    return obj;
}

void NVarChecker::Update() { UpdateState(); }

void NVarChecker::Update_Fixed() {
    if (!CoreHelper::IsPlayMode()) return;
    sVarChecker& state = _states.getCurValInPlace(true);
    state.Update_Fixed();
    const CLocation& location = *state.GetComponent<CLocation>();
    // Changes made while covered are seen as one change once the screen space is on top again.
    if (!location.IsCurrentScreenSpace()) return;
    std::wstring value = Evaluate();
    if (value == _check_var_previous_value) return;
    MakeLine(value).Execute(location.parser_unique_id);
    _check_var_previous_value = std::move(value);
}

void NVarChecker::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("_check_var_equation") = NHelper::WStringToUtf8(_check_var_equation).c_str();
    properties.append_attribute("_check_var_previous_value") =
        NHelper::WStringToUtf8(_check_var_previous_value).c_str();
    properties.append_attribute("_command_on_var_update") = NHelper::WStringToUtf8(_command_on_var_update).c_str();
}

} // namespace kmr
