// The saved form of the parser queue: the "Parsers" element of a save slot or rollback point.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "script/ParserMgr.h"
#include "script/ScriptStateHooks.h"

namespace kmr {

bool CParserMgr::SaveToData(pugi::xml_node node) {
    pugi::xml_node parsersNode = node.append_child("Parsers");
    // The message-box dialog is not part of the story's state: it is left out of every save.
    const ScriptStateHooks& hooks = GetScriptStateHooks();
    NFilepath dialogScript;
    const bool hasState = hooks.dialogScript && hooks.dialogScript(dialogScript);
    bool allWritten = true;
    std::unordered_set<int> leftOut;
    for (const ParserPtr& parser : _parserDeque) {
        if (hasState && parser->_filepath_from_kmr_top == dialogScript) {
            leftOut.insert(parser->info.unique_id);
            continue;
        }
        // A failed parser used to be passed over and the save still reported as written.
        if (!parser->SaveToData(parsersNode)) allWritten = false;
    }
    // The script that asked waits for the box's script; with that script left out, the save
    // used to keep the wait, which nothing could end after a load.
    if (!leftOut.empty()) {
        for (pugi::xml_node parser : parsersNode.children("Parser")) {
            pugi::xml_node ids = parser.child("waiting_for_branch_script_ids");
            for (pugi::xml_node id = ids.first_child(); id;) {
                const pugi::xml_node next = id.next_sibling();
                if (leftOut.contains(id.attribute("val").as_int(-1))) ids.remove_child(id);
                id = next;
            }
        }
    }
    return allWritten;
}

bool CParserMgr::InitFromData(pugi::xml_node node, RestoredParsers& restored) {
    restored = RestoredParsers();
    const pugi::xml_node parsersNode = node.child("Parsers");
    if (!parsersNode) {
        ReportFailedCheck("parsersNode", __FILE__, __LINE__, "InitFromData", std::string());
        detail::BreakIfDebugging();
        return false;
    }
    const SavedReadPlace place("Parsers");

    // The whole list is checked before any parser is made.
    std::size_t count = 0;
    std::unordered_set<int> ids;
    for (pugi::xml_node parserNode : parsersNode.children()) {
        if (parserNode.type() != pugi::node_element) continue;
        if (++count > kMaxSavedParsers) {
            RefuseSavedValue("", "holds more than " + std::to_string(kMaxSavedParsers) + " parsers");
            return false;
        }
        // Two parsers with one id would mix up waits and branch scripts after the load.
        std::int32_t id = -1;
        if (!parserNode.attribute("unique_id")) continue;
        if (!ReadSavedInt(parserNode, "unique_id", 0, std::numeric_limits<std::int32_t>::max() - 1, id)) return false;
        if (!ids.insert(id).second) {
            RefuseSavedValue("unique_id", std::to_string(id) + " is held by two parsers");
            return false;
        }
    }
    // Without the main script nothing would read on: the novel would stand still.
    if (count == 0) {
        RefuseSavedValue("", "holds no script: at least the main script is saved");
        return false;
    }

    std::unordered_set<std::wstring> customIds;
    for (pugi::xml_node parserNode : parsersNode.children()) {
        if (parserNode.type() != pugi::node_element) continue;
        ParserPtr parser = Parser::CreateFromData(parserNode);
        if (!parser) {
            restored = RestoredParsers();
            return false;
        }
        const std::wstring& customId = parser->_custom_id.getCurVal(true);
        if (!customIds.insert(customId).second) {
            RefuseSavedValue("script_custom_id", "'" + NHelper::WStringToUtf8(customId) + "' is held by two parsers");
            restored = RestoredParsers();
            return false;
        }
        if (IsScriptPrevented(customId)) {
            RefuseSavedValue("script_custom_id", "'" + NHelper::WStringToUtf8(customId) + "' is a script prevented from running");
            restored = RestoredParsers();
            return false;
        }
        restored.highestUniqueId = std::max(restored.highestUniqueId, parser->info.unique_id);
        restored.parsers.push_back(std::move(parser));
    }
    // A wait for a parser the save does not hold (a message box's script, in saves made before
    // the writer left such waits out) could never end: the script reads on as if it had.
    for (const ParserPtr& parser : restored.parsers) {
        std::erase_if(parser->info.waiting_for_branch_script_ids, [&ids, &parser](int id) {
            if (ids.contains(id)) return false;
            KMR_LOG_INFO(L"saved parser {} waited for parser {}, which the save does not hold: it reads on",
                         parser->info.unique_id, id);
            return true;
        });
    }
    return true;
}

} // namespace kmr
