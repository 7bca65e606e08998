// The saved form of one parser: the "Parser" element of a save slot or rollback point. A save
// writes current values only; a load makes a new parser with one version of each line-tracked
// member at the current write key, so no per-line history crosses a save.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "foundation/StreamLoadMgr.h"
#include "script/Parser.h"

namespace kmr {

namespace {

std::string ParserSaveUtf8(const std::wstring& text) { return NHelper::WStringToUtf8(text); }
std::wstring ParserSaveWide(const char* text) { return NHelper::Utf8ToWString(text); }

void PutParserText(pugi::xml_node node, const char* name, const std::wstring& value) {
    node.append_attribute(name).set_value(ParserSaveUtf8(value).c_str());
}

void ReportParserSaveCheck(const char* condition, int line, const char* function, const std::wstring& info = {}) {
    ReportFailedCheck(condition, __FILE__, line, function, info);
    detail::BreakIfDebugging();
}

// Whether the byte names a state of the enum: a save holding anything else was not written by
// this engine.
bool IsKnownParserState(int value) {
    if (value < 0 || value > 255) return false;
    switch (static_cast<ParserState>(value)) {
    case ParserState::FORBID_READ:
    case ParserState::PARSE_CONT:
    case ParserState::PARSE_FIN:
    case ParserState::PARSE_SCRIPT_FIN:
    case ParserState::PARSE_FIN_MAYBE_INFINITE_LOOP:
    case ParserState::PARSE_CUT_TEXT_OVERFLOW:
    case ParserState::TRY_WAIT_CMDFIN:
    case ParserState::WAIT_TIME:
    case ParserState::WAIT_CMDFIN:
    case ParserState::WAIT_EXTERNAL_SCRIPT_FINISH:
    case ParserState::WAIT_BTNSEL:
    case ParserState::WAIT_TWEEN_FINISH:
    case ParserState::WAIT_ANIMATION_FINISH:
    case ParserState::WAIT_OBJECT_DESTRUCTION:
    case ParserState::WAIT_MSGBOXSEL:
    case ParserState::WAIT_TEXTDISPLAYFIN:
    case ParserState::WAIT_MOVIEFIN:
    case ParserState::WAIT_MOVIEFIN_FREE:
    case ParserState::WAIT_TEXTINPUT:
    case ParserState::WAIT_CORE_UPDATE:
    case ParserState::WAIT_ASYNC_RESOURCE_FETCH:
    case ParserState::WAIT_THREADED_RESOURCE_FETCH:
    case ParserState::WAIT_PREVENTCONTINUEREAD:
    case ParserState::WAIT_PARSE_EVENT:
    case ParserState::WAIT_STATE_UPDATE:
    case ParserState::PARALLEL_SCRIPT_YIELD:
    case ParserState::ENGINE_STATE_YIELD: return true;
    }
    return false;
}

constexpr int kFirstScriptType = 1;
constexpr int kLastScriptType = 4;

} // namespace

bool Parser::SaveToData(pugi::xml_node parsersNode) {
    pugi::xml_node node = parsersNode.append_child("Parser");
    PutParserText(node, "starting_point", info.starting_point);
    node.append_attribute("allow_parse").set_value(info.allow_parse.getCurVal(true));
    node.append_attribute("using_macros").set_value(info.using_macros.getCurVal(true));
    node.append_attribute("auto_on_camera").set_value(info.auto_on_camera.getCurVal(true));
    node.append_attribute("last_line_tried_blank_autowait").set_value(info.last_line_tried_blank_autowait.getCurVal(true));
    PutParserText(node, "script_custom_id", _custom_id.getCurVal(true));
    PutParserText(node, "script_filepath", _filepath_from_kmr_top.GetFilepath());
    node.append_attribute("readlineno").set_value(info.readlineno);
    node.append_attribute("_previous_command_result")
        .set_value(static_cast<int>(_previous_command_result.getCurVal(true)));
    node.append_attribute("script_type").set_value(static_cast<int>(script_type));
    // The external script is not part of a save: after a load the parser reads on.
    const ParserState state =
        _ParserState == ParserState::WAIT_EXTERNAL_SCRIPT_FINISH ? ParserState::PARSE_CONT : _ParserState;
    node.append_attribute("parser_state").set_value(static_cast<int>(state));
    node.append_attribute("parsing_scenario").set_value(!parsing_scenario.empty() && parsing_scenario.getCurVal(true));
    PutParserText(node, "wait_btn_prefix", wait_btn_prefix.getCurVal(true));
    node.append_attribute("_script_delay_ms_total").set_value(_script_delay_ms_total);
    node.append_attribute("_script_delay_ms_passed").set_value(_script_delay_ms_passed);
    node.append_attribute("source_script_id").set_value(info.source_script_id);
    node.append_attribute("unique_id").set_value(info.unique_id);
    PutParserText(node, "created_at", info.created_at);
    if (info.continue_parsing_command_index) {
        node.append_attribute("continue_parsing_command_index").set_value(*info.continue_parsing_command_index);
    }

    // Every collection in a fixed order, so the same parser always gives the same bytes.
    pugi::xml_node waitNames = node.append_child("_wait_obj_names");
    const auto& nameSet = _wait_obj_names.getCurVal(true);
    std::vector<std::wstring> names(nameSet.begin(), nameSet.end());
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) PutParserText(waitNames.append_child("name"), "val", name);

    pugi::xml_node branchIds = node.append_child("waiting_for_branch_script_ids");
    std::vector<int> ids(info.waiting_for_branch_script_ids.begin(), info.waiting_for_branch_script_ids.end());
    std::sort(ids.begin(), ids.end());
    for (const int id : ids) branchIds.append_child("name").append_attribute("val").set_value(id);

    pugi::xml_node varsNode = node.append_child("Variables");
    const auto& vars = Variables.getCurVal(true).vars;
    std::vector<const std::pair<const std::wstring, VNVar>*> sorted;
    sorted.reserve(vars.size());
    for (const auto& entry : vars) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    bool allWritten = true;
    for (const auto* varPair : sorted) {
        if (varPair->second.range != VNVarRange::TEMP_LOCAL) {
            ReportParserSaveCheck("varPair.second.range == VNVarRange::TEMP_LOCAL", __LINE__, "SaveToData",
                                  varPair->first);
            allWritten = false;
            continue;
        }
        if (!varPair->second.SaveObjToData(varsNode, varPair->first)) {
            ReportParserSaveCheck("varPair.second.SaveObjToData(varsNode, varPair.first.c_str())", __LINE__,
                                  "SaveToData", varPair->first);
            allWritten = false;
            // A half-written element would load as a variable without its value.
            const pugi::xml_node partial = varsNode.last_child();
            if (ParserSaveUtf8(varPair->first) == partial.attribute("name").value()) varsNode.remove_child(partial);
        }
    }
    return allWritten;
}

std::shared_ptr<Parser> Parser::CreateFromData(pugi::xml_node parser_node) {
    if (std::string_view(parser_node.name()) != "Parser") {
        ReportParserSaveCheck("tstring(parser_node.name()) == L\"Parser\"", __LINE__, "CreateFromData",
                              ParserSaveWide(parser_node.name()));
        return nullptr;
    }

    // Everything is checked before the parser is made, so a refused element builds nothing. Each
    // refusal is one reason of the restore, naming the script.
    const std::wstring customId = ParserSaveWide(parser_node.attribute("script_custom_id").value());
    const std::string pathUtf8 = parser_node.attribute("script_filepath").value();
    const std::wstring pathText = ParserSaveWide(pathUtf8.c_str());
    const SavedReadPlace place("Parsers: script '" + pathUtf8 + "'");
    // Used as written: a saved path is the one its command already resolved and expanded.
    if (const char* reason = SavedScriptPathRefusal(pathText)) {
        RefuseSavedValue("script_filepath", std::string("refused: ") + reason);
        return nullptr;
    }
    std::int32_t scriptType = 0;
    if (!ReadSavedInt(parser_node, "script_type", kFirstScriptType, kLastScriptType, scriptType, true)) return nullptr;
    std::int32_t stateValue = 0;
    if (!ReadSavedInt(parser_node, "parser_state", 0, 255, stateValue)) return nullptr;
    if (!IsKnownParserState(stateValue)) {
        RefuseSavedValue("parser_state", std::to_string(stateValue) + " is no parser state");
        return nullptr;
    }
    // Text or 1e30 used to read as line 0 or 1 and restart the script from its top.
    std::int32_t readlineno = 0;
    if (!ReadSavedInt(parser_node, "readlineno", 0, INT32_MAX - 1, readlineno)) return nullptr;
    std::int32_t uniqueId = -1;
    // The largest id would leave no id to hand out after it.
    if (!ReadSavedInt(parser_node, "unique_id", 0, INT32_MAX - 1, uniqueId, true)) return nullptr;
    bool allowParse = false;
    bool usingMacros = false;
    bool autoOnCamera = false;
    bool parsingScenario = false;
    std::int32_t blankAutowait = 0;
    std::int32_t previousResult = 0;
    std::int32_t sourceScriptId = -1;
    double delayTotal = 0;
    double delayPassed = 0;
    if (!ReadSavedBool(parser_node, "allow_parse", allowParse) ||
        !ReadSavedBool(parser_node, "using_macros", usingMacros) ||
        !ReadSavedBool(parser_node, "auto_on_camera", autoOnCamera) ||
        !ReadSavedBool(parser_node, "parsing_scenario", parsingScenario) ||
        !ReadSavedInt(parser_node, "last_line_tried_blank_autowait", INT32_MIN, INT32_MAX, blankAutowait) ||
        !ReadSavedInt(parser_node, "_previous_command_result", 0, 255, previousResult) ||
        !ReadSavedInt(parser_node, "source_script_id", INT32_MIN, INT32_MAX, sourceScriptId) ||
        !ReadSavedDouble(parser_node, "_script_delay_ms_total", delayTotal) ||
        !ReadSavedDouble(parser_node, "_script_delay_ms_passed", delayPassed)) {
        return nullptr;
    }
    std::optional<std::int32_t> continueIndex;
    if (parser_node.attribute("continue_parsing_command_index")) {
        std::int32_t index = 0;
        if (!ReadSavedInt(parser_node, "continue_parsing_command_index", 0, INT32_MAX, index)) return nullptr;
        continueIndex = index;
    }
    // A save from another project (or made before a script was removed) names a script this one
    // lacks: said once, in words, instead of a failed check.
    if (!CStreamLoadMgr::Exists() ||
        !CStreamLoadMgr::GetInstance().get_stream(NFilepath(pathText), kCacheDefault, kLocationData)) {
        RefuseSavedValue("script_filepath", "names a script this project does not have");
        return nullptr;
    }

    std::shared_ptr<Parser> obj = Create(customId, NFilepath(pathText), static_cast<std::uint8_t>(scriptType));
    if (!obj) {
        RefuseSavedValue("script_filepath", "names a script that could not be read");
        return nullptr;
    }
    obj->_script_delay_ms_total = delayTotal;
    obj->_script_delay_ms_passed = delayPassed;
    obj->info.starting_point = ParserSaveWide(parser_node.attribute("starting_point").value());

    obj->info.allow_parse.getCurValForWrite() = allowParse;
    obj->info.using_macros.getCurValForWrite() = usingMacros;
    obj->info.auto_on_camera.getCurValForWrite() = autoOnCamera;
    obj->info.last_line_tried_blank_autowait.getCurValForWrite() = blankAutowait;

    // A line past the end used to leave the parser at its first line, replaying the script from
    // the top: the save is refused instead.
    if (!obj->JumpToLine(readlineno + 1)) {
        RefuseSavedValue("readlineno", std::to_string(readlineno) + " lies past the end of the script");
        return nullptr;
    }
    obj->_previous_command_result.getCurValForWrite() = static_cast<CommandResult>(previousResult);
    // Through the transition rules, as any other change of state.
    obj->setParserState(static_cast<ParserState>(stateValue));
    obj->parsing_scenario.getCurValForWrite() = parsingScenario;
    obj->wait_btn_prefix.getCurValForWrite() = ParserSaveWide(parser_node.attribute("wait_btn_prefix").value());

    obj->_wait_obj_names.EraseFutureVersions();
    auto& waitNames = obj->_wait_obj_names.getCurValForWrite();
    for (pugi::xml_node name : parser_node.child("_wait_obj_names").children("name")) {
        waitNames.insert(ParserSaveWide(name.attribute("val").value()));
    }

    obj->info.source_script_id = sourceScriptId;
    obj->info.unique_id = uniqueId;
    obj->info.created_at = ParserSaveWide(parser_node.attribute("created_at").value());
    for (pugi::xml_node id : parser_node.child("waiting_for_branch_script_ids").children("name")) {
        std::int32_t awaited = 0;
        if (!ReadSavedInt(id, "val", 0, INT32_MAX, awaited, true)) return nullptr;
        obj->info.waiting_for_branch_script_ids.insert(awaited);
    }
    obj->info.continue_parsing_command_index = continueIndex;

    obj->Variables.EraseFutureVersions();
    auto& vars = obj->Variables.getCurValForWrite().vars;
    for (pugi::xml_node varNode : parser_node.child("Variables").children()) {
        if (varNode.type() != pugi::node_element) continue;
        std::wstring name = ParserSaveWide(varNode.attribute("name").value());
        // Lines reach a local by its name: a second one of a name would be lost unseen.
        if (SavedReadActive() && vars.contains(name)) {
            const SavedReadPlace place(CurrentSavedReadPlace() + ": variable '" + varNode.attribute("name").value() + "'");
            RefuseSavedValue("name", "is held by two variables");
            return nullptr;
        }
        vars.insert_or_assign(std::move(name), VNVar::CreateFromData(varNode));
    }
    return obj;
}

} // namespace kmr
