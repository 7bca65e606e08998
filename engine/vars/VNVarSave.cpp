// The "vnvar" element: how every holder of script variables stores them (save slots, the
// global-variable file, parsers' locals, rollback points).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "vars/VNVar.h"

namespace kmr {

namespace {

std::string Utf8(const std::wstring& text) { return NHelper::WStringToUtf8(text); }
std::wstring Wide(const char* text) { return NHelper::Utf8ToWString(text); }

// Seventeen significant digits read back as the same double; "%g" drops trailing zeros and
// picks the exponent form itself.
std::string NumberText(double number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", number);
    return buffer;
}

// The text a value of this type carries when the save lacks it. An empty text would be wrong
// for most kinds: a truth value would print as "", a STRING would lose its quotes.
std::wstring DefaultLiteral(Calc::TokenType type) {
    using Calc::TokenType;
    switch (type) {
    case TokenType::UNDEFINED: return L"undefined";
    case TokenType::INVALID: return L"invalid";
    case TokenType::STRING: return L"\"\"";
    case TokenType::LIST: return L"LIST";
    case TokenType::HASH_MAP: return L"HASH_MAP";
    case TokenType::BTRUE: return L"true";
    case TokenType::BFALSE: return L"false";
    default: return {};
    }
}

// A malformed element is reported under the condition a reader of the save would look for.
void Report(const char* condition, int line, const char* function, const std::wstring& info = {}) {
    // A refused value already names the variable and the attribute: one message.
    if (SavedReadFailed()) return;
    ReportFailedCheck(condition, __FILE__, line, function, info);
    detail::BreakIfDebugging();
}

} // namespace

bool save_value_to_data_dfs(const Calc::TokenPtr& value, pugi::xml_node parent) {
    if (!value) {
        Report("value", __LINE__, __func__);
        return false;
    }
    pugi::xml_node node = parent.append_child("value");
    node.append_attribute("type").set_value(static_cast<int>(value->type));
    node.append_attribute("literal").set_value(Utf8(value->literal).c_str());
    node.append_attribute("number").set_value(NumberText(value->number).c_str());

    if (value->type == Calc::TokenType::LIST) {
        pugi::xml_node content_node = node.append_child("list_content");
        const auto* list = dynamic_cast<const Calc::ListToken*>(value.get());
        if (!list) return true;
        for (const Calc::TokenPtr& val : list->list) {
            if (!save_value_to_data_dfs(val, content_node)) {
                Report("save_value_to_data_dfs(val, content_node)", __LINE__, __func__);
                return false;
            }
        }
    } else if (value->type == Calc::TokenType::HASH_MAP) {
        pugi::xml_node content_node = node.append_child("hashmap_content");
        const auto* map = dynamic_cast<const Calc::HashMapToken*>(value.get());
        if (!map) return true;
        // In key order: the same map always gives the same bytes, whatever its hash order.
        std::vector<const std::pair<const std::wstring, Calc::TokenPtr>*> pairs;
        pairs.reserve(map->map.size());
        for (const auto& name_value : map->map) pairs.push_back(&name_value);
        std::sort(pairs.begin(), pairs.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (const auto* entry : pairs) {
            const auto& name_value = *entry;
            pugi::xml_node pair_node = content_node.append_child("pair");
            pair_node.append_attribute("name").set_value(Utf8(name_value.first).c_str());
            if (!save_value_to_data_dfs(name_value.second, pair_node)) {
                Report("save_value_to_data_dfs(name_value.second, pair_node)", __LINE__, __func__);
                return false;
            }
        }
    }
    return true;
}

namespace {

// Values nested deeper than this are refused: a save is read back from a file, and no file may
// drive the reader's recursion into a stack overflow. The object tree's reader has the same bound.
constexpr int kMaxSavedValueDepth = 256;

std::unique_ptr<Calc::Token> CreateValueAtDepth(pugi::xml_node node, int depth);

bool SavedTokenTypeKnown(const pugi::xml_node& node) {
    std::int32_t type = 0;
    if (!ReadSavedInt(node, "type", 0, 47, type)) return false;
    // The gaps of the numbering (21 to 24, 41 and 42) are no kind.
    if ((type >= 21 && type <= 24) || type == 41 || type == 42) {
        RefuseSavedValue("type", "'" + std::to_string(type) + "' is none of the values it may take");
        return false;
    }
    return true;
}

bool SavedNumberReadable(const pugi::xml_node& node) {
    const pugi::xml_attribute attribute = node.attribute("number");
    if (!attribute) return true;
    const std::string_view text = attribute.value();
    double number = 0;
    if (ParseSavedDouble(text, number)) return true;
    for (const std::string_view written : {"inf", "-inf", "nan", "-nan"}) {
        if (text == written) return true;
    }
    RefuseSavedValue("number", "is not a number: '" + std::string(text.substr(0, 40)) + "'");
    return false;
}

} // namespace

std::unique_ptr<Calc::Token> create_value_from_data_dfs(pugi::xml_node node) { return CreateValueAtDepth(node, 1); }

namespace {

std::unique_ptr<Calc::Token> CreateValueAtDepth(pugi::xml_node node, int depth) {
    using Calc::TokenType;
    if (depth > kMaxSavedValueDepth) {
        Report("depth <= kMaxSavedValueDepth", __LINE__, __func__,
               L"saved value nested deeper than " + std::to_wstring(kMaxSavedValueDepth) + L" levels");
        return nullptr;
    }
    if (std::string_view(node.name()) != "value") {
        Report("tstring(node.name()) == L\"value\"", __LINE__, __func__);
        return nullptr;
    }
    // During a restore the kind must be one of the token kinds and the number a number, as
    // "%.17g" writes it (a script's arithmetic may leave inf or nan in a variable).
    if (SavedReadActive() && !SavedTokenTypeKnown(node)) return nullptr;
    if (SavedReadActive() && !SavedNumberReadable(node)) return nullptr;
    const auto type = static_cast<TokenType>(node.attribute("type").as_int(0));
    const pugi::xml_attribute literal_attr = node.attribute("literal");
    const double number = node.attribute("number").as_double(0.0);

    if (type == TokenType::LIST) {
        auto list = std::make_unique<Calc::ListToken>();
        pugi::xml_node content_node = node.child("list_content");
        if (!content_node) {
            Report("content_node", __LINE__, __func__);
            return nullptr;
        }
        for (pugi::xml_node child : content_node.children()) {
            std::unique_ptr<Calc::Token> value = CreateValueAtDepth(child, depth + 1);
            if (!value) {
                Report("value", __LINE__, __func__);
                return nullptr;
            }
            list->list.push_back(std::move(value));
        }
        return list;
    }
    if (type == TokenType::HASH_MAP) {
        auto map = std::make_unique<Calc::HashMapToken>();
        pugi::xml_node content_node = node.child("hashmap_content");
        if (!content_node) {
            Report("content_node", __LINE__, __func__);
            return nullptr;
        }
        for (pugi::xml_node value_node : content_node.children()) {
            if (std::string_view(value_node.name()) != "pair") {
                Report("tstring(value_node.name()) == L\"pair\"", __LINE__, __func__);
                return nullptr;
            }
            if (!value_node.attribute("name")) {
                Report("value_node.attribute(L\"name\")", __LINE__, __func__);
                return nullptr;
            }
            if (!value_node.child("value")) {
                Report("value_node.child(L\"value\")", __LINE__, __func__);
                return nullptr;
            }
            std::unique_ptr<Calc::Token> value = CreateValueAtDepth(value_node.child("value"), depth + 1);
            if (!value) {
                Report("value", __LINE__, __func__);
                return nullptr;
            }
            // The entry read first stays, as an insert into a script's map does.
            map->map.emplace(Wide(value_node.attribute("name").value()), std::move(value));
        }
        return map;
    }
    auto token = std::make_unique<Calc::Token>();
    token->type = type;
    token->literal = literal_attr ? Wide(literal_attr.value()) : DefaultLiteral(type);
    token->number = number;
    return token;
}

} // namespace

bool VNVar::SaveObjToData(pugi::xml_node parent, const std::wstring& name) const {
    pugi::xml_node var_node = parent.append_child("vnvar");
    var_node.append_attribute("name").set_value(Utf8(name).c_str());
    var_node.append_attribute("range").set_value(static_cast<int>(range));
    var_node.append_attribute("created_at").set_value(Utf8(created_at).c_str());
    if (!save_value_to_data_dfs(value, var_node)) {
        Report("save_value_to_data_dfs(value, var_node)", __LINE__, __func__);
        return false;
    }
    return true;
}

VNVar VNVar::CreateFromData(pugi::xml_node vnvar_node) {
    if (std::string_view(vnvar_node.name()) != "vnvar") {
        Report("tstring(vnvar_node.name()) == L\"vnvar\"", __LINE__, __func__,
                          L"vnvar_node.name: '" + Wide(vnvar_node.name()) + L"'");
        return VNVar();
    }
    VNVar ret;
    std::optional<SavedReadPlace> place;
    if (SavedReadActive()) {
        const std::string outer = CurrentSavedReadPlace();
        place.emplace((outer.empty() ? std::string() : outer + ": ") + "variable '" +
                      vnvar_node.attribute("name").value() + "'");
        // One of the six ranges: the low byte of anything else used to be taken as one.
        std::uint32_t range = 0;
        if (!ReadSavedChoice(vnvar_node, "range", {0, 1, 2, 3, 4, 5}, range)) return VNVar();
    }
    ret.range = static_cast<VNVarRange>(static_cast<std::int8_t>(vnvar_node.attribute("range").as_int(0) & 0xFF));
    std::unique_ptr<Calc::Token> value = create_value_from_data_dfs(vnvar_node.child("value"));
    if (!value) {
        Report("ret.value", __LINE__, __func__);
        return VNVar();
    }
    ret.value = std::move(value);
    ret.created_at = Wide(vnvar_node.attribute("created_at").value());
    return ret;
}

} // namespace kmr
