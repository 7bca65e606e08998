// The registry of built-in functions, their dispatch, and the look-up of the value behind a name.

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

namespace kmr {

namespace {

constexpr wchar_t kBacklogPositionName[] = L"vn_backlog_pos";
constexpr wchar_t kDevTestFunctionName[] = L"kmDevTestFunction";

} // namespace

bool CVarParserMgr::RegisterFunction(const std::wstring& name, ScriptFunction function) {
    return _functions.try_emplace(name, std::move(function)).second;
}

bool CVarParserMgr::RegisterModuleFunction(std::wstring_view module, std::wstring_view member,
                                           ScriptFunction function) {
    std::wstring name(module);
    name += L"::";
    name += member;
    return RegisterFunction(name, std::move(function));
}

bool CVarParserMgr::ReplaceFunction(const std::wstring& name, ScriptFunction function) {
    auto found = _functions.find(name);
    if (found == _functions.end()) return false;
    found->second = std::move(function);
    return true;
}

bool CVarParserMgr::HasFunction(const std::wstring& name) const { return _functions.count(name) != 0; }

std::vector<std::wstring> CVarParserMgr::FunctionNames() const {
    std::vector<std::wstring> names;
    names.reserve(_functions.size());
    for (const auto& entry : _functions) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

Calc::TokenPtr CVarParserMgr::getVariableValue(const std::wstring& name, bool forWrite) {
    auto fallback = std::make_shared<Calc::Token>();
    if (!CoreHelper::Core_Exists()) {
        KMR_LOG_ERROR(L"coremgr doesn't exist!");
        return fallback;
    }
    if (name.empty()) {
        KMR_LOG_WARNING(L"[getVariableValue] var name is empty");
        return fallback;
    }
    // The order is fixed: a quoted name is never a variable, a numeric name never reaches the
    // tables, and the backlog position hides any variable of its name.
    if (name.front() == L'"') return Calc::Token::MakeString(NHelper::StripQuotes(name));
    if (NHelper::IsNumberString(name)) return Calc::Token::Str2Token(name);
    if (name == kBacklogPositionName) {
        const float fraction = variable_sources::BacklogScrollFraction().value_or(0.0f);
        return std::make_shared<Calc::Token>(Calc::TokenType::FLOAT, static_cast<double>(fraction));
    }

    // Both tables are opened (for writing, with forWrite) before they are searched.
    VNVar* var = variable_sources::FindParserVariable(name, forWrite);
    if (!var) var = variable_sources::FindSystemVariable(name, forWrite);
    if (!var) {
        KMR_LOG_WARNING(L"[getVariableValue] value:'{}' DOES NOT EXIST", name);
        return fallback;
    }
    if (!var->value) {
        ReportFailedCheck("var.value", __FILE__, __LINE__, "getVariableValue", std::string());
        return fallback;
    }
    if (forWrite) {
        // Without an installed source the place is unknown, and the old note beats none.
        if (std::optional<std::wstring> place = variable_sources::CurrentLocationText()) var->created_at = *place;
    }
    return var->value;
}

Calc::TokenPtr CVarParserMgr::getFunctionEval(const std::wstring& name, Calc::TokenList& argsIn) {
    if (name == kDevTestFunctionName) {
        if (!argsIn.empty() && argsIn.front()) return Calc::TokenPtr(argsIn.front()->Clone());
        return Calc::Token::Str2Token(L"3");
    }

    Calc::TokenList args = std::move(argsIn);
    argsIn.clear();
    // Every argument is resolved before the name is looked up, also for an unknown name, so a
    // call always stamps the variables it names as the script expects.
    for (Calc::TokenPtr& arg : args) {
        if (!arg) {
            ReportFailedCheck("val", __FILE__, __LINE__, "getFunctionEval", std::string());
            return nullptr;
        }
        if (arg->type == Calc::TokenType::IDENTIFIER) {
            const std::wstring argName = arg->literal;
            _varparser->ResolveIdentifier(arg, argName, true);
        }
    }

    auto found = _functions.find(name);
    if (found == _functions.end()) {
        KMR_LOG_ERROR(L"function does not exist: '{}'", name);
        return std::make_shared<Calc::Token>();
    }
    return found->second(args, *_varparser);
}

} // namespace kmr
