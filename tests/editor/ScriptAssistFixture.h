#pragma once
// A small command vocabulary as the engine would copy it for the Qt thread: commands with
// Japanese and suffixed names, option words, a type word and built-in functions.

#include <memory>
#include <string>
#include <vector>

#include "editor/CommandCatalog.h"

namespace KmrEditor::test {

inline std::shared_ptr<const CommandCatalog> FixtureCatalog() {
    auto catalog = std::make_shared<CommandCatalog>();
    const struct {
        const wchar_t* registered;
        std::vector<std::wstring> accepted;
        bool prefix;
    } commands[] = {
        {L"wait", {L"wait", L"待つ"}, false},
        {L"bg", {L"bg", L"bg0", L"背景", L"背景0"}, false},
        {L"cg", {L"cg", L"cg0"}, false},
        {L"script_fin", {L"script_fin", L"スクリプト終了"}, false},
        {L"setState", {L"setState", L""}, false},
        {L"/*", {L"/*"}, true},
    };
    for (const auto& command : commands) {
        const auto id = static_cast<kmr::CommandId>(catalog->registeredNames.size());
        catalog->names.push_back(command.registered);
        catalog->registeredNames.push_back(command.registered);
        catalog->tokens.push_back(command.accepted);
        catalog->acceptedByCommand.push_back(command.accepted);
        catalog->prefixCommands.push_back(command.prefix);
        for (const auto& name : command.accepted) catalog->acceptedNames.emplace(name, id);
    }
    // "待つ" is also a form of "loop", whose group comes after the group of "wait".
    catalog->options[L"loop"] = {L"loop", {L"loop", L"待つ"}};
    catalog->options[L"show"] = {L"show", {L"show", L"表示"}};
    catalog->options[L"skip_none"] = {L"skip_none", {L"skip_none", L"skipNone", L"スキップ", L""}};
    catalog->options[L"repeat"] = {L"repeat", {L"repeat", L"wait"}};
    catalog->types[L"cg"] = {L"cg", {L"cg", L"ＣＧ", L""}};
    catalog->functions = {L"abs", L"str_len"};
    catalog->language = L"jap";
    return catalog;
}

} // namespace KmrEditor::test
