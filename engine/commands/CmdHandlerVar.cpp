// Variable assignment and the line conditionals if / elseif / else.

#include "commands/CmdHandlerVar.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Location.h"
#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ScriptVars.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr::NCommands {

namespace {

// SplitAssignment uses this set both to cut the operator off the left side and to build the
// operator text, and ExecuteVarSet tests it again before calculating. A character added here also
// needs a case in OperatorTokenType, whose default would turn it into MODULO.
bool IsAssignOperatorChar(wchar_t c) {
    static const std::unordered_set<wchar_t> operators{L'+', L'-', L'*', L'/', L'%'};
    return operators.contains(c);
}

// Expects a character that IsAssignOperatorChar accepts; the default therefore stands for "%" and
// is no error case.
Calc::TokenType OperatorTokenType(wchar_t c) {
    switch (c) {
    case L'+': return Calc::TokenType::PLUS;
    case L'-': return Calc::TokenType::MINUS;
    case L'*': return Calc::TokenType::MULTIPLY;
    case L'/': return Calc::TokenType::DIVIDE;
    default: return Calc::TokenType::MODULO;
    }
}

Calc::TokenPtr Evaluate(const std::wstring& expression) {
    // Without a manager the answer is an INVALID token rather than null, so callers can read its
    // type and fail with their usual error.
    if (!CVarParserMgr::Exists()) return std::make_shared<Calc::Token>(Calc::TokenType::INVALID, std::wstring(L"invalid"));
    return CVarParserMgr::GetInstance().GetVarParser()->Evaluate(expression, true);
}

std::wstring PlaceOfAssignment() { return CLocation().created_at; }

// The left side, operator and right side of "name op expression".
struct Assignment {
    std::wstring lhs;  // with its keys in square brackets
    std::wstring name; // the part before the first "["
    std::wstring op;   // empty when the line has no "="
    std::wstring rhs;
};

// Copies characters up to the first "=" and then takes the operator from the character just before
// it. For " x[1] += 5" the left side becomes "x[1]", the name "x", the operator "+=" and the right
// side " 5", which is not trimmed.
Assignment SplitAssignment(const std::wstring& rest) {
    Assignment a;
    bool inBracket = false;
    std::size_t equals = std::wstring::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const wchar_t c = rest[i];
        if (c == L'=') {
            equals = i;
            break;
        }
        a.lhs += c;
        if (c == L'[') inBracket = true;
        // The flag is never cleared, so the name ends for good at the first "[": m["a"]["b"] gives
        // the name m, and neither the text between the keys nor a later operator is added to it.
        if (!inBracket) a.name += c;
    }
    // Must come before the trimming. An operator counts only when it touches the "=": in "x + = 3"
    // the last character here is a space, so the "+" stays in the left side, in step with the
    // operator being read as a plain "=". Trimming first would drop the "+" silently.
    if (!a.lhs.empty() && IsAssignOperatorChar(a.lhs.back())) a.lhs.pop_back();
    if (!a.name.empty() && IsAssignOperatorChar(a.name.back())) a.name.pop_back();
    a.lhs = NHelper::TrimLine(a.lhs);
    a.name = NHelper::TrimLine(a.name);
    if (equals == std::wstring::npos) return a;
    // The test for equals > 0 keeps the look at the previous character inside the string when the
    // text starts with "=".
    a.op = (equals > 0 && IsAssignOperatorChar(rest[equals - 1])) ? std::wstring{rest[equals - 1], L'='} : L"=";
    a.rhs = rest.substr(equals + 1);
    return a;
}

// Writes the result into the element of a list or hash map that the left side names.
CommandResult AssignElement(const ParseInfo& source, const std::wstring& lhs, const Calc::TokenPtr& result) {
    if (result->type == Calc::TokenType::INVALID) {
        KMR_LOG_ERROR(L"invalid calc: {}", source.line_non_parsed);
        return CommandResult::failed;
    }
    // The last "[" separates the element from its container, so m["a"][2] gives the parent m["a"]
    // and the key text "2]". Callers come here only when the left side differs from the bare name,
    // which means that it holds a "[".
    const std::size_t open = lhs.rfind(L'[');
    const std::wstring parentText = lhs.substr(0, open);
    const std::wstring keyText = lhs.substr(open + 1);
    // The variable's own container: writing into it changes the variable.
    Calc::TokenPtr parent = Evaluate(parentText);
    if (!parent || (parent->type != Calc::TokenType::LIST && parent->type != Calc::TokenType::HASH_MAP)) {
        KMR_LOG_ERROR(L"invalid calc: {}", source.line_non_parsed);
        return CommandResult::failed;
    }
    // The key text still carries its closing bracket, so it needs two characters at least; x[]
    // leaves just "]" and is refused here.
    if (keyText.size() < 2 || keyText.back() != L']') {
        KMR_LOG_ERROR(L"invalid token. lhs_token:{}", lhs);
        return CommandResult::failed;
    }
    const std::wstring keyExpression = NHelper::TrimLine(keyText.substr(0, keyText.size() - 1));
    Calc::TokenPtr key = Evaluate(keyExpression);
    if (parent->type == Calc::TokenType::LIST) {
        if (!key->IsNumber()) {
            KMR_LOG_ERROR(L"invalid child_key: '{}', value: '{}'", keyExpression, key->ToString());
            return CommandResult::failed;
        }
        auto& list = static_cast<Calc::ListToken&>(*parent).list;
        const std::int32_t index = Calc::TruncateToInt32(key->number);
        // Assignment replaces existing elements and never appends: a list of three takes the
        // indexes 0 to 2 and refuses 3.
        if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
            // The size is made signed before 1 is taken off, so an empty list reports the bounds
            // [0, -1] instead of a huge wrapped number.
            KMR_LOG_ERROR(L"child_key_value: {} out of list bounds: [0, {}]", index,
                          static_cast<std::int64_t>(list.size()) - 1);
            return CommandResult::failed;
        }
        list[static_cast<std::size_t>(index)] = result;
        return CommandResult::success;
    }
    if (!key->IsNumber() && key->type != Calc::TokenType::STRING) {
        KMR_LOG_ERROR(L"invalid child_key: '{}', value: '{}'", keyExpression, key->ToString());
        return CommandResult::failed;
    }
    // Unlike a list, a map has no range to check; a number or a string is accepted as the key, and
    // KeyOf turns it into the form the map is indexed by.
    static_cast<Calc::HashMapToken&>(*parent).map[Calc::HashMapToken::KeyOf(*key)] = result;
    return CommandResult::success;
}

// The value "=" stores, or null after the type-clash error.
Calc::TokenPtr PlainAssignment(const Calc::Token& lhs, const Calc::Token& rhs) {
    // A variable without a value yet takes a value of whatever type. The clone keeps the stored
    // token apart from the right side's, which may be another variable's own token.
    if (lhs.type == Calc::TokenType::UNDEFINED || lhs.type == Calc::TokenType::BLANK) return rhs.Clone();
    // Numbers may be mixed, and float wins. With x at 1.5, "x = 2" stores the float 2, so x stays
    // a float; with x at the integer 3, "x = 2.5" makes it a float.
    if (lhs.IsNumber() && rhs.IsNumber()) {
        const bool isFloat = lhs.type == Calc::TokenType::FLOAT || rhs.type == Calc::TokenType::FLOAT;
        if (!isFloat) return rhs.Clone();
        return std::make_shared<Calc::Token>(Calc::TokenType::FLOAT, rhs.number);
    }
    if (lhs.HasSameType(rhs)) return rhs.Clone();
    KMR_LOG_ERROR(L"[ExecuteVarSet] lhs type:'{}' != rhs type:'{}'", lhs.GetTypeString(), rhs.GetTypeString());
    return nullptr;
}

} // namespace

// The shared body of the assignment commands. It finds the parser, splits the line, reads the
// present value, evaluates the right side, combines the two and only then stores. Every refusal of
// the name, range, type or value comes before the first store, so the variable keeps its old
// value.
CommandResult ExecuteVarSet(const ParseInfo& source, VNVarRange range) {
    if (!CoreHelper::Core_Exists() || !CoreHelper::SysVars_Exists()) {
        KMR_CHECK(CoreHelper::SysVars_Exists());
        return CommandResult::failed;
    }
    ScriptVars& sys = CoreHelper::ScriptVars();
    // Every assignment gets the tables' own versions at this line first, so that an element
    // written through a container below lands in this line's copy and rolls back with it.
    sys.Variables.getCurValForWrite().Write();

    std::shared_ptr<Parser> curParser;
    if (source.source_parser_unique_id < 0) {
        // A local variable lives in its parser's table, so a line without a parser id has nowhere
        // to put one. The other ranges carry on with the current parser, which is used only to
        // look for a clashing local name and may be null.
        if (range == VNVarRange::TEMP_LOCAL) {
            KMR_CHECK(source.source_parser_unique_id >= 0);
            return CommandResult::failed;
        }
        curParser = cmd_common::CurParser();
    } else {
        curParser = cmd_common::FindParser(source.source_parser_unique_id);
        if (!curParser) return CommandResult::failed_assume_handled;
        // The result is dropped on purpose. AssignElement reaches a local container through
        // Evaluate and not through this call, so the table's version for this line has to exist
        // before then.
        curParser->Variables.getCurValForWrite();
    }

    if (source.tokens.empty()) return CommandResult::invalid_tokens;
    // A line that holds just the command word has nothing to assign. The check also keeps the
    // substr below within the string.
    if (source.line_non_parsed.length() <= source.tokens[0].length()) {
        KMR_CHECK(source.line_non_parsed.length() > source.tokens[0].length());
        return CommandResult::invalid_tokens;
    }
    // The unexpanded line is used, so keys and right side reach the evaluator as they were
    // written.
    const Assignment a = SplitAssignment(source.line_non_parsed.substr(source.tokens[0].length()));
    if (!IsValidVarName(a.name)) {
        KMR_LOG_ERROR(L"variable name is of invalid format. name: {}", a.name);
        return CommandResult::failed;
    }

    Calc::TokenPtr lhsValue = std::make_shared<Calc::Token>();
    // An existing variable keeps its range; its current value is what the operator works on.
    // False when the name exists with another range.
    auto readExisting = [&](const auto& table) {
        auto found = table.find(a.name);
        if (found == table.end()) return true;
        // A name cannot change its range by being assigned again. After "var x = 1", the line
        // "globalvar x = 2" in the same parser finds x as TEMP_LOCAL and fails instead of making a
        // second x.
        if (found->second.range != range) {
            KMR_LOG_ERROR(L"[ExecuteVarSet] existing var range: {} != wanted range: {}", found->second.RangeStr(),
                          GetVNVarRangeString(range));
            return false;
        }
        // The whole left side is evaluated, keys included, so "x[1] += 5" works on the element and
        // not on the list.
        lhsValue = Evaluate(a.lhs);
        return true;
    };
    if (curParser && !readExisting(curParser->Variables.getCurVal(true).vars)) return CommandResult::failed;
    // The parser's own table comes first; the shared table is searched only while no value has
    // been found.
    if (lhsValue->literal == L"undefined" && !readExisting(sys.Variables.getCurVal(true).Get())) {
        return CommandResult::failed;
    }

    Calc::TokenPtr rhsValue = Evaluate(a.rhs);
    if (rhsValue->type == Calc::TokenType::UNDEFINED || rhsValue->type == Calc::TokenType::INVALID) {
        KMR_LOG_ERROR(L"[ExecuteVarSet] rhs type:'{}'", rhsValue->GetTypeString());
        return CommandResult::failed;
    }

    Calc::TokenPtr result;
    if (a.op == L"=") {
        // An element the evaluator cannot reach (an index past the end, a key of the wrong
        // kind) is written like a new one, so that the element checks below name the fault.
        if (a.lhs != a.name && lhsValue->type == Calc::TokenType::INVALID) lhsValue = std::make_shared<Calc::Token>();
        result = PlainAssignment(*lhsValue, *rhsValue);
        if (!result) return CommandResult::failed;
    } else if (a.op.size() == 2 && IsAssignOperatorChar(a.op[0])) {
        // Copies: the evaluator may retype what it is given, and the left value may be the
        // variable's own token.
        Calc::VarParser::TokenSequence sequence{
            Calc::TokenPtr(lhsValue->Clone()),
            std::make_shared<Calc::Token>(OperatorTokenType(a.op[0]), std::wstring(1, a.op[0])),
            Calc::TokenPtr(rhsValue->Clone())};
        // The manager needs no Exists test here: without one, Evaluate gave an INVALID right side
        // and the function has already returned.
        Calc::VarParser& evaluator = *CVarParserMgr::GetInstance().GetVarParser();
        // The right side enters as one finished value. With x at 4, "x *= 2 + 1" calculates 4 * 3
        // and gives 12, not 4 * 2 + 1.
        evaluator.Eval(result, std::move(sequence));
        if (!result || result->type == Calc::TokenType::INVALID) {
            // Why, when the evaluator knows (a value past the memory budget).
            std::wstring why;
            for (const std::wstring& error : evaluator.GetErrors()) why += L": " + error;
            KMR_LOG_ERROR(L"[ExecuteVarSet] invalid operation{}", why);
            return CommandResult::failed;
        }
    } else {
        // SplitAssignment gives "=", one of the five compound operators or nothing, so only a line
        // without "=" can reach this.
        KMR_LOG_ERROR(L"[ExecuteVarSet] operator:'{}' DOES NOT EXIST", a.op);
        return CommandResult::failed_assume_handled;
    }

    if (range == VNVarRange::TEMP_LOCAL && !curParser) {
        ReportFailedCheck("curparser", __FILE__, __LINE__, __func__, std::string());
        return CommandResult::failed;
    }
    // Has to precede both ways of storing, so that a refused value leaves the variable or element
    // as it was.
    if (std::wstring refusal; !Calc::ChargeToStore(*result, refusal)) {
        KMR_LOG_ERROR(L"variable '{}' not set: {}", a.name, refusal);
        return CommandResult::failed;
    }
    // The two texts are equal only when the left side has no key, which means the whole variable
    // is replaced, or created if it is new.
    if (a.lhs == a.name) {
        VNVar& var = range == VNVarRange::TEMP_LOCAL ? curParser->Variables.getCurValForWrite().vars[a.name]
                                                     : sys.Variables.getCurValForWrite().Write()[a.name];
        var.value = result;
        var.range = range;
    } else if (const CommandResult element = AssignElement(source, a.lhs, result); element != CommandResult::success) {
        return element;
    }

    // An element write changes the container without touching the variable's entry, so the place
    // is stamped here for both cases. A failed element write has returned by now; otherwise the
    // lookup by name could create an empty entry.
    VNVar& stamped = range == VNVarRange::TEMP_LOCAL ? curParser->Variables.getCurValForWrite().vars[a.name]
                                                     : sys.Variables.getCurValForWrite().Write()[a.name];
    stamped.created_at = PlaceOfAssignment();
    return CommandResult::success;
}

// This command and the three after it differ only in the range they pass. As an existing variable
// refuses another range, one made by datavar must also be changed by datavar.
CommandResult Execute_var(const ParseInfo& info) { return ExecuteVarSet(info, VNVarRange::TEMP_LOCAL); }
CommandResult Execute_temp_globalvar(const ParseInfo& info) { return ExecuteVarSet(info, VNVarRange::TEMP_GLOBAL); }
CommandResult Execute_datavar(const ParseInfo& info) { return ExecuteVarSet(info, VNVarRange::DATA); }
CommandResult Execute_globalvar(const ParseInfo& info) { return ExecuteVarSet(info, VNVarRange::GLOBAL); }

// System variables can be changed but not created from a script: the name must already be in the
// shared table with the SYSTEM range.
CommandResult Execute_systemvar(const ParseInfo& info) {
    // One arm is a temporary, so the expression yields a copy, and binding it to the reference
    // keeps it alive until the function ends.
    const std::wstring& name = info.tokens.size() > 1 ? info.tokens[1] : std::wstring();
    bool isSystem = false;
    if (CoreHelper::Core_Exists() && CoreHelper::SysVars_Exists()) {
        const ScriptVars::UserVars& globals = CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
        auto found = globals.find(name);
        isSystem = found != globals.end() && found->second.range == VNVarRange::SYSTEM;
    }
    if (!isSystem) {
        KMR_LOG_ERROR(L"{} is not a system variable", name);
        return CommandResult::failed;
    }
    return ExecuteVarSet(info, VNVarRange::SYSTEM);
}

} // namespace kmr::NCommands

// ---- line conditionals ----

namespace kmr::NCommands {

namespace {

bool IsElseWord(const std::wstring& token) {
    const LineRuleCommands* rules = CurrentLineRuleCommands();
    return IsNameOfCommand(rules ? rules->velse.get() : nullptr, L"else", token);
}

// The condition's extent among the unexpanded tokens, found by position: it starts at token 1
// and, when it opens a parenthesised group or a double-brace expression, runs to the token that
// closes it. Matching the first token after the condition by its text instead picked the wrong
// place whenever that text also appeared inside the condition ("if (a == go) go").
// Gives the index of the first token after the condition; 0 when the condition never closes.
std::size_t CommandStart(const std::vector<std::wstring>& tokens) {
    // Both depths carry over from token to token. For the tokens if, (a, ==, go), go the depth is
    // 1 after "(a", still 1 after "==" and 0 after "go)" at index 3, so the answer is 4.
    int parens = 0;
    int braces = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        // Quoting starts afresh in each token, so an unpaired quote in one cannot hide the
        // brackets of the next.
        bool quoted = false;
        const std::wstring& token = tokens[i];
        for (std::size_t c = 0; c < token.size(); ++c) {
            const wchar_t ch = token[c];
            // Skips the escaped character too, so \" does not toggle quoting and \( is not
            // counted.
            if (ch == L'\\' && c + 1 < token.size()) {
                ++c;
                continue;
            }
            if (ch == L'"') quoted = !quoted;
            if (quoted) continue;
            if (ch == L'(') ++parens;
            if (ch == L')') --parens;
            // Braces count in pairs, and stepping over the second one stops "{{{" from being
            // counted as two openings.
            if (ch == L'{' && c + 1 < token.size() && token[c + 1] == L'{') {
                ++braces;
                ++c;
            } else if (ch == L'}' && c + 1 < token.size() && token[c + 1] == L'}') {
                --braces;
                ++c;
            }
        }
        // A condition without brackets, such as true, ends at once and gives 2. The result can
        // equal the token count when nothing follows the condition, so callers must check it
        // against the size.
        if (parens <= 0 && braces <= 0) return i + 1;
    }
    // 0 cannot be mistaken for a position, since the smallest real answer is 2.
    return 0;
}

// The expanded line: double braces, then parenthesised groups. A value goes in as one argument,
// so that the groups' evaluation cannot evaluate what a value holds.
std::vector<std::wstring> ExpandedConditionTokens(const std::wstring& line) {
    if (!CVarParserMgr::Exists()) return SplitTokens(line);
    CVarParserMgr& vars = CVarParserMgr::GetInstance();
    return SplitTokens(vars.ExpandParentheses(vars.ExpandBracketsInCommand(line, true), true));
}

// Runs the branch's tokens as one command line for the conditional's parser.
CommandResult RunBranch(std::vector<std::wstring> branch, const ParseInfo& source) {
    // A lone token may be a whole command line in quotes, which must come off for it to run. With
    // several tokens the quotes belong to arguments and stay.
    if (branch.size() == 1) branch[0] = NHelper::StripQuotes(branch[0]);
    const std::wstring line = JoinTokens(branch);
    const std::int32_t parseType = line.find(L'|') != std::wstring::npos ? 1 : source.parse_type;
    return cmd_common::RunLineNow(line, parseType, source.source_parser_unique_id);
}

// retry_line belongs to the chain because the conditionals answer it themselves while a branch
// waits for a resource; a line that meets it as the previous result must still be accepted.
bool IsChainResult(CommandResult previous) {
    return previous == CommandResult::branch_not_taken || previous == CommandResult::retry_line;
}

CommandResult NotAfterCondition(CommandResult previous) {
    KMR_LOG_ERROR(L"previous command not an 'if' or 'elseif'. value: '{}' ", static_cast<int>(previous));
    return CommandResult::failed;
}

} // namespace

// The answer tells later lines which way the chain went, not how the branch fared. With an else on
// the same line the choice is complete and the answer is success, so an elseif on the next line is
// refused; without one, branch_taken or branch_not_taken lets the chain go on.
CommandResult Execute_vif(const ParseInfo& info) {
    const std::vector<std::wstring> expanded = ExpandedConditionTokens(info.line_non_parsed);
    const std::vector<std::wstring> written = SplitTokens(info.line_non_parsed);
    if (expanded.size() < 3 || written.size() < 3) return CommandResult::invalid_tokens;

    const std::size_t commandStart = CommandStart(written);
    if (commandStart == 0 || commandStart >= written.size()) {
        KMR_LOG_ERROR(L"no true command");
        return CommandResult::failed;
    }
    std::size_t elsePos = written.size();
    // The search starts after the condition and stops at the first else, which therefore belongs
    // to the outer if. In "if a if b c else d" the true branch is "if b c" and the false branch is
    // "d", which runs when a is false, not when b is.
    for (std::size_t i = commandStart; i < written.size(); ++i) {
        if (IsElseWord(written[i])) {
            elsePos = i;
            break;
        }
    }
    const bool hasElse = elsePos < written.size();
    // Branches are cut from the written tokens, so their variables are expanded when the branch
    // runs. Positions found in the written tokens do not fit the expanded ones, where the
    // condition may have shrunk to a single token.
    const std::vector<std::wstring> trueBranch(written.begin() + static_cast<std::ptrdiff_t>(commandStart),
                                               written.begin() + static_cast<std::ptrdiff_t>(elsePos));
    const std::vector<std::wstring> falseBranch(
        hasElse ? written.begin() + static_cast<std::ptrdiff_t>(elsePos) + 1 : written.end(), written.end());

    const std::wstring& condition = expanded[1];
    if (!NHelper::IsBoolString(condition)) {
        KMR_LOG_ERROR(L"condition expression: '{}' is not a boolean.", condition);
        return CommandResult::failed;
    }
    const bool holds = NHelper::IsTrueString(condition);
    const std::vector<std::wstring>& branch = holds ? trueBranch : falseBranch;
    if (branch.empty()) {
        // Only a false condition without an else leaves the chain open. An else with nothing on
        // the chosen side, as in "if a go else", is a finished choice that does nothing.
        if (!holds && !hasElse) return CommandResult::branch_not_taken;
        return CommandResult::success;
    }
    const CommandResult ran = RunBranch(branch, info);
    // The one branch result that is passed on. Others, failures included, are replaced by the
    // chain's own answer.
    if (ran == CommandResult::wait_threaded_resource_fetch) return CommandResult::retry_line;
    return hasElse ? CommandResult::success : CommandResult::branch_taken;
}

CommandResult Execute_velseif(const ParseInfo& info) {
    const CommandResult previous = info.previous_command_result;
    // Handing the result on makes the rest of the chain skip as well. It comes before the
    // expansion, so the condition is not evaluated once an earlier branch was taken.
    if (previous == CommandResult::branch_taken) return CommandResult::branch_taken;
    if (!IsChainResult(previous)) return NotAfterCondition(previous);

    const std::vector<std::wstring> expanded = ExpandedConditionTokens(info.line_non_parsed);
    if (expanded.size() < 3) return CommandResult::invalid_tokens;
    const std::wstring& condition = expanded[1];
    if (!NHelper::IsBoolString(condition)) {
        KMR_LOG_ERROR(L"condition expression: '{}' is not a boolean.", condition);
        return CommandResult::failed;
    }
    const std::vector<std::wstring> written = SplitTokens(info.line_non_parsed);
    const std::size_t start = CommandStart(written);
    const int posCmdIdx = start == 0 || start >= written.size() ? -1 : static_cast<int>(start);
    if (posCmdIdx < 0) {
        // Tested before the condition's truth is looked at, so a line without a command is
        // reported even when its condition is false.
        KMR_CHECK(posCmdIdx >= 0);
        return CommandResult::failed;
    }
    if (!NHelper::IsTrueString(condition)) return CommandResult::branch_not_taken;
    // Everything after the condition runs as one command; unlike Execute_vif, this does not look
    // for an else on the same line.
    const CommandResult ran =
        RunBranch(std::vector<std::wstring>(written.begin() + posCmdIdx, written.end()), info);
    return ran == CommandResult::wait_threaded_resource_fetch ? CommandResult::retry_line : CommandResult::branch_taken;
}

// Ends the chain: running its branch gives success, which a further elseif or else does not accept
// as a previous result.
CommandResult Execute_velse(const ParseInfo& info) {
    const CommandResult previous = info.previous_command_result;
    if (previous == CommandResult::branch_taken) return CommandResult::branch_taken;
    if (!IsChainResult(previous)) return NotAfterCondition(previous);
    const std::vector<std::wstring> written = SplitTokens(info.line_non_parsed);
    // A bare else is allowed and does nothing.
    if (written.size() < 2) return CommandResult::success;
    const CommandResult ran = RunBranch(std::vector<std::wstring>(written.begin() + 1, written.end()), info);
    return ran == CommandResult::wait_threaded_resource_fetch ? CommandResult::retry_line : CommandResult::success;
}

} // namespace kmr::NCommands
