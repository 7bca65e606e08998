// Built-in functions on lists and hash maps, and JSON import.
//
// The functions that answer "the same list" change their first argument in place: a variable
// named as that argument arrives as its own value token, so the change reaches the variable.
// Values stored into a list are always clones, so later changes of the argument do not leak in.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/ScriptMemory.h"
#include "foundation/StreamLoadMgr.h"
#include "vars/BuiltinSources.h"
#include "vars/ContainerBound.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::HashMapToken;
using Calc::ListToken;
using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

// The engine is made on the first call, seeded from the system's random device, and then shared by
// every shuffle. Each draw advances it, so the order a shuffle gives depends on the draws made
// before it.
std::mt19937& ShuffleRandomEngine() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

TokenPtr Invalid() { return Token::InitInvalid(); }

// These two tests accept an empty pointer. Elsewhere the built-ins read args[i]->type directly,
// which holds because getFunctionEval returns before the call when an argument is missing.
bool IsList(const TokenPtr& t) { return t && t->type == TokenType::LIST; }
bool IsMap(const TokenPtr& t) { return t && t->type == TokenType::HASH_MAP; }
// An unchecked cast, as is AsMap: call it only after IsList or IsMap has answered true for the
// same token, otherwise the memory is read as the wrong type.
ListToken& AsList(const TokenPtr& t) { return static_cast<ListToken&>(*t); }
HashMapToken& AsMap(const TokenPtr& t) { return static_cast<HashMapToken&>(*t); }

// Logs the error on the parser and gives the INVALID token, so a caller can return its result
// directly.
TokenPtr IndexOutOfRange(Calc::VarParser& parser, int index, std::size_t size) {
    // An empty list needs its own message: size is unsigned, so size - 1 would wrap to a huge
    // number. For index 5 in a list of 3 the other message reads "out of range: [0, 2]".
    if (size == 0) {
        parser.AddError(fmt::format(L"index: '{}' out of range. list is empty", index));
    } else {
        parser.AddError(fmt::format(L"index: '{}' out of range: [0, {}]", index, size - 1));
    }
    return Invalid();
}

// Read by WithinBound for lists and by the JSON import as its starting budget. It is looked up at
// each call, so a change applies to the next growth and never trims a list that exists.
std::size_t g_maxContainerElements = kDefaultMaxContainerElements;

// The tokens in a value, nested ones included, counted up to just past `limit`.
std::size_t DeepCount(const TokenPtr& value, std::size_t limit) {
    std::size_t count = 0;
    // An explicit stack instead of recursion, so a deeply nested value cannot exhaust the call
    // stack here.
    std::vector<const Token*> pending{value.get()};
    // Stops as soon as count reaches limit + 1, which is enough for the caller to see that the
    // value is too large. The list [1, [2, 3]] counts 5: two lists and three numbers.
    while (!pending.empty() && count <= limit) {
        const Token* t = pending.back();
        pending.pop_back();
        ++count;
        // A missing element has been counted as one already and has no children to visit.
        if (!t) continue;
        if (t->type == TokenType::LIST) {
            for (const auto& e : static_cast<const ListToken&>(*t).list) pending.push_back(e.get());
        } else if (t->type == TokenType::HASH_MAP) {
            for (const auto& [key, e] : static_cast<const HashMapToken&>(*t).map) pending.push_back(e.get());
        }
    }
    return count;
}

// False, with the error, when `existing` elements plus `count` copies of `value` would pass the
// bound.
bool WithinBound(Calc::VarParser& parser, std::size_t existing, std::size_t count, const TokenPtr* value) {
    // The element test counts what is already in the list by its top-level slots, but the added
    // value with everything nested in it.
    const std::size_t limit = g_maxContainerElements;
    const std::size_t each = value ? DeepCount(*value, limit) : 1;
    // Order matters here: existing <= limit keeps the subtraction from wrapping, and count == 0
    // keeps the division from dividing by zero. Dividing instead of multiplying each * count
    // avoids an overflow. With limit 10, 4 existing elements and 3 copies, (10 - 4) / 3 = 2, so a
    // value of 2 tokens passes and one of 3 is refused.
    const bool within = existing <= limit && (count == 0 || each <= (limit - existing) / count);
    if (!within) {
        parser.AddError(fmt::format(L"the list would hold more than {} elements (setting MaxContainerElements of "
                                    L"settings.xml)",
                                    limit));
        return false;
    }
    // The bytes too: a bounded count of megabyte strings, or of lists of a million elements
    // each, still grew past any machine.
    const std::size_t budget = kmr::ScriptMemoryBudget();
    // Without a value the new elements are plain undefined tokens, so a fixed estimate stands in
    // for the deep measure. The list's own slot, one TokenPtr, is added in both cases.
    const std::size_t eachBytes = (value ? Calc::DeepBytes(**value, budget) : sizeof(Token) + 32) + sizeof(TokenPtr);
    // The first test proves that eachBytes * count stays within budget, so the product handed to
    // ScriptMemoryFits cannot overflow.
    const bool fits = count == 0 || (eachBytes <= budget / count && kmr::ScriptMemoryFits(eachBytes * count));
    if (!fits) {
        // Only for the message: a product that would overflow is shown as SIZE_MAX instead of a
        // small wrapped number.
        const std::size_t wanted = eachBytes <= SIZE_MAX / std::max<std::size_t>(count, 1) ? eachBytes * count : SIZE_MAX;
        parser.AddError(kmr::ScriptMemoryRefusal(L"the list", wanted));
    }
    return fits;
}

// Counts what a built-in added to a list in the script-value budget: the new elements deeply,
// the list's own slots as they are now.
void ChargeAdded(ListToken& list, std::size_t from, std::size_t count) {
    // Call this after the elements are in the list: `from` and `count` name their positions there,
    // and the size test stops the loop at the list's end.
    for (std::size_t i = from; i < from + count && i < list.list.size(); ++i) Calc::ChargeDeep(*list.list[i]);
    list.Recharge();
}

} // namespace

// A list already longer than a newly lowered limit stays usable, but WithinBound refuses to let it
// grow until it has shrunk below the limit.
void SetMaxContainerElements(std::size_t count) { g_maxContainerElements = count; }
std::size_t MaxContainerElements() { return g_maxContainerElements; }

TokenPtr process_kmCopyDeep(const TokenList& args, Calc::VarParser& parser) {
    if (args.empty()) return parser.InvalidInput();
    // The size is measured on the original, so a copy that does not fit is refused before anything
    // is allocated for it.
    const std::size_t bytes = Calc::DeepBytes(*args[0], kmr::ScriptMemoryBudget());
    if (!kmr::ScriptMemoryFits(bytes)) {
        parser.AddError(kmr::ScriptMemoryRefusal(L"the copy", bytes));
        return Invalid();
    }
    TokenPtr copy = args[0]->Clone();
    // The fit test reserves nothing by itself; the clone is counted here, once it exists.
    Calc::ChargeDeep(*copy);
    return copy;
}

// Makes a list of the given length, filled with clones of the second argument or, without one,
// with undefined tokens.
TokenPtr process_kmCreateVarList(const TokenList& args, Calc::VarParser& parser) {
    if (args.empty() || !args[0]->IsNumber()) return parser.InvalidInput();
    // A name that matches no variable resolves to UNDEFINED, so a mistyped fill variable fails
    // here instead of quietly giving a list of undefined values.
    if (args.size() >= 2 && args[1]->type == TokenType::UNDEFINED) return parser.InvalidInput();
    const double count = args[0]->number;
    // Written as !(count > -1.0) so that NaN, for which every comparison is false, is refused too.
    // A value such as -0.5 passes and is cut to 0, which gives an empty list.
    if (!(count > -1.0) || !Calc::FitsInt32(count)) return parser.InvalidInput();
    const int n = Calc::TruncateToInt32(count);
    const TokenPtr* fill = args.size() == 2 ? &args[1] : nullptr;
    // Checked for all n elements at once before the loop, so a huge count fails without building
    // part of the list.
    if (!WithinBound(parser, 0, static_cast<std::size_t>(std::max(n, 0)), fill)) return Invalid();
    auto list = std::make_shared<ListToken>();
    for (int i = 0; i < n; ++i) {
        if (args.size() == 2) {
            // One clone per slot: sharing a single token would make a change to one element show
            // up in all the others.
            list->list.push_back(args[1]->Clone());
        } else {
            list->list.push_back(std::make_shared<Token>());
        }
    }
    ChargeAdded(*list, 0, list->list.size());
    return list;
}

TokenPtr process_kmListPushFront(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsList(args[0])) return parser.InvalidInput();
    // The bound is checked before the list is touched, so a refused push leaves the variable as it
    // was.
    if (!WithinBound(parser, AsList(args[0]).list.size(), 1, &args[1])) return Invalid();
    AsList(args[0]).list.push_front(args[1]->Clone());
    // The new element is at index 0 after push_front, so that is the one to charge.
    ChargeAdded(AsList(args[0]), 0, 1);
    return args[0];
}

TokenPtr process_kmListPushBack(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsList(args[0])) return parser.InvalidInput();
    if (!WithinBound(parser, AsList(args[0]).list.size(), 1, &args[1])) return Invalid();
    // The clone is complete before the list grows, so pushing a list into itself stores its
    // earlier content and makes no cycle: [1, 2] becomes [1, 2, [1, 2]]. A cycle would leave the
    // recursive copy without an end.
    AsList(args[0]).list.push_back(args[1]->Clone());
    ChargeAdded(AsList(args[0]), AsList(args[0]).list.size() - 1, 1);
    return args[0];
}

// Adds clones of the second list's elements to the first, one by one, not the list as a single
// element. The bound measures the source as one value, its own list token included: with limit 10
// and 5 elements present, a flat source can bring at most 4.
TokenPtr process_kmListAppendBack(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsList(args[0]) || !IsList(args[1])) return parser.InvalidInput();
    // Taken before appending, so a list appended to itself doubles instead of growing forever.
    if (!WithinBound(parser, AsList(args[0]).list.size(), 1, &args[1])) return Invalid();
    // This copies only the pointers; the elements themselves are cloned in the loop below. For [1,
    // 2] appended to itself it holds 2 entries, and the result is [1, 2, 1, 2].
    const TokenList source = AsList(args[1]).list;
    auto& target = AsList(args[0]).list;
    // Taken before the loop, since afterwards the size no longer tells where the new elements
    // begin.
    const std::size_t from = target.size();
    for (const auto& element : source) target.push_back(element->Clone());
    ChargeAdded(AsList(args[0]), from, source.size());
    return args[0];
}

TokenPtr process_kmListPopFront(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !IsList(args[0])) return parser.InvalidInput();
    auto& list = AsList(args[0]).list;
    // Popping an empty standard container is undefined behaviour, so this case must end here with
    // an error.
    if (list.empty()) {
        parser.AddError(L"list is empty");
        return Invalid();
    }
    list.pop_front();
    return args[0];
}

TokenPtr process_kmListPopBack(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !IsList(args[0])) return Invalid();
    auto& list = AsList(args[0]).list;
    if (list.empty()) {
        parser.AddError(L"list is empty");
        return Invalid();
    }
    list.pop_back();
    return args[0];
}

// Inserts before the element now at the index: x at 1 in [a, b, c] gives [a, x, b, c].
TokenPtr process_kmListPushAt(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 3 || !IsList(args[0]) || !args[1]->IsNumber()) return parser.InvalidInput();
    auto& list = AsList(args[0]).list;
    const int index = Calc::TruncateToInt32(args[1]->number);
    // The index must name an existing element, so this function cannot append, and it refuses
    // every index on an empty list; kmListPushBack covers both cases. The sign is tested before
    // the cast to an unsigned type.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return IndexOutOfRange(parser, index, list.size());
    if (!WithinBound(parser, list.size(), 1, &args[2])) return Invalid();
    list.insert(list.begin() + index, args[2]->Clone());
    ChargeAdded(AsList(args[0]), static_cast<std::size_t>(index), 1);
    return args[0];
}

TokenPtr process_kmListPopAt(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsList(args[0]) || !args[1]->IsNumber()) return parser.InvalidInput();
    auto& list = AsList(args[0]).list;
    const int index = Calc::TruncateToInt32(args[1]->number);
    // The same range as for kmListPushAt, 0 to size - 1. Erasing at end() would be undefined
    // behaviour.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return IndexOutOfRange(parser, index, list.size());
    list.erase(list.begin() + index);
    return args[0];
}

// Searches a list of hash maps for the first one whose entry under the key equals the given value,
// and answers its index. In [{id: 1}, {id: 2}] the key "id" with value 2 gives 1.
TokenPtr process_kmListIndexWithHashKeyValue(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 3 || !IsList(args[0]) || !Calc::VarParser::IsStringOrNumber(*args[1])) return parser.InvalidInput();
    const std::wstring key = HashMapToken::KeyOf(*args[1]);
    const auto& list = AsList(args[0]).list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Elements that are no map, and maps without the key, are passed over without an error, so
        // mixed lists can be searched.
        if (!IsMap(list[i])) continue;
        const auto& map = AsMap(list[i]).map;
        const auto found = map.find(key);
        if (found == map.end()) continue;
        if (found->second->Equals(*args[2])) return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(i));
    }
    // No match is a normal answer, not a failure: scripts test for -1.
    return std::make_shared<Token>(TokenType::INTEGER, -1.0);
}

TokenPtr process_kmListIndexEmptyFirst(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !IsList(args[0])) return parser.InvalidInput();
    const auto& list = AsList(args[0]).list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Empty means an undefined token or a map without entries, so the slots of a list made by
        // kmCreateVarList without a fill value count. An empty string or an empty nested list does
        // not.
        const bool empty = list[i]->type == TokenType::UNDEFINED || (IsMap(list[i]) && AsMap(list[i]).map.empty());
        if (empty) return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(i));
    }
    return std::make_shared<Token>(TokenType::INTEGER, -1.0);
}

TokenPtr process_kmCreateVarHashMap(const TokenList& args, Calc::VarParser& parser) {
    if (!args.empty()) return parser.InvalidInput();
    return std::make_shared<HashMapToken>();
}

namespace {

// Depth first; a failed member drops the container built so far. `budget` is the number of values
// still allowed (the container bound); the depth was checked on the text.
bool json_to_hashmap_dfs(const nlohmann::json& node, TokenPtr& out, std::size_t& budget) {
    using Kind = nlohmann::json::value_t;
    // The budget is one counter shared by the whole recursion through the reference. Each node
    // takes one, containers included and keys not: {"a": [1, 2]} costs 4.
    if (budget == 0) {
        out = Invalid();
        return false;
    }
    --budget;
    switch (node.type()) {
    case Kind::null:
        // JSON null becomes an undefined token, which kmListIndexEmptyFirst then treats as an
        // empty slot.
        out = std::make_shared<Token>();
        return true;
    case Kind::object: {
        auto map = std::make_shared<HashMapToken>();
        for (auto it = node.begin(); it != node.end(); ++it) {
            TokenPtr value;
            if (!json_to_hashmap_dfs(it.value(), value, budget)) {
                out = Invalid();
                return false;
            }
            map->map[NHelper::Utf8ToWString(it.key())] = std::move(value);
        }
        out = std::move(map);
        return true;
    }
    case Kind::array: {
        auto list = std::make_shared<ListToken>();
        for (const auto& element : node) {
            TokenPtr value;
            if (!json_to_hashmap_dfs(element, value, budget)) {
                out = Invalid();
                return false;
            }
            list->list.push_back(std::move(value));
        }
        out = std::move(list);
        return true;
    }
    case Kind::string:
        out = Token::MakeString(NHelper::Utf8ToWString(node.get_ref<const std::string&>()));
        return true;
    case Kind::boolean:
        out = std::make_shared<Token>(node.get<bool>());
        return true;
    case Kind::number_integer:
        // Numbers are held as double, so whole numbers beyond 2^53 can lose their last digits:
        // 9007199254740993 becomes 9007199254740992.
        out = std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(node.get<std::int64_t>()));
        return true;
    // The JSON parser gives whole numbers without a minus sign this kind and negative ones
    // number_integer, so both cases are needed.
    case Kind::number_unsigned:
        out = std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(node.get<std::uint64_t>()));
        return true;
    case Kind::number_float:
        // The kind follows the spelling in the file: 1.0 arrives here and stays a FLOAT although
        // it has no fraction.
        out = std::make_shared<Token>(TokenType::FLOAT, node.get<double>());
        return true;
    case Kind::discarded:
        out = Invalid();
        return false;
    default:
        KMR_CHECK_INFO(false, L"unhandled json node type: '" + NHelper::Utf8ToWString(node.type_name()) + L"'");
        out = Invalid();
        return false;
    }
}

// Deeper JSON is refused before it is parsed: reading it into values, and later copying and
// freeing those, recurses once per level, and a file nested 30,000 deep overflowed the stack.
constexpr int kMaxJsonDepth = 256;

// The line on which the nesting first goes deeper than kMaxJsonDepth, or 0 when it never does.
// Brackets inside strings do not count.
std::size_t LineBeyondJsonDepth(std::string_view text) {
    // A plain scan with a counter, without recursion, so the text it is meant to stop cannot
    // overflow it. It does not match bracket kinds or validate anything; malformed text is left to
    // the parser.
    int depth = 0;
    std::size_t line = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Counted before the string test, so the line number stays right whatever state the scan
        // is in.
        if (c == '\n') ++line;
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so \" does not end the string. After a backslash at
                // the very end the index merely passes the size and the loop stops.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth 256 still passes; the 257th open bracket returns its line. Lines start at 1,
            // so 0 is free to mean that the limit was not exceeded.
            if (++depth > kMaxJsonDepth) return line;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closing brackets are ignored at depth 0. A negative depth would let later
            // brackets nest deeper than the limit unnoticed.
            --depth;
        }
    }
    return 0;
}

} // namespace

// Loads a JSON file and turns it into a hash map. The steps build on each other: path check, load,
// depth scan, parse, conversion within the element budget, and last the test that the top level is
// an object.
TokenPtr process_kmCreateVarHashMapFromJson(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || args[0]->type != TokenType::STRING) return Invalid();
    const std::wstring path = NHelper::StripQuotes(args[0]->literal);
    // The text is data already evaluated; expanding braces in it again would run code hidden in
    // it, and the path rules would then judge a different path than the one written.
    if (path.find(L"{{") != std::wstring::npos) {
        parser.AddError(fmt::format(L"failed to load: '{}'", path));
        return Invalid();
    }
    // Only project paths below the folders scripts may reach: no "..", no absolute or drive paths.
    const NFilepath filepath = MakeScriptFilepath(L"", path);
    std::shared_ptr<NStream> stream;
    // A default NFilepath is taken as a refused path. The stream then stays empty and the script
    // gets the same load error as for a file that is not there.
    if (filepath != NFilepath() && CStreamLoadMgr::Exists()) {
        stream = CStreamLoadMgr::GetInstance().get_stream(filepath, kCacheNone, kLocationData);
    }
    if (!stream) {
        parser.AddError(fmt::format(L"failed to load: '{}'", path));
        return Invalid();
    }
    if (const std::size_t line = LineBeyondJsonDepth(stream->GetData()); line != 0) {
        parser.AddError(fmt::format(L"json nested deeper than {} levels at line {}. filepath: '{}'", kMaxJsonDepth,
                                    line, path));
        return Invalid();
    }
    // With exceptions off, a syntax error comes back as a discarded value, which the next test
    // handles. Comments in the file count as syntax errors.
    const nlohmann::json document =
        nlohmann::json::parse(stream->GetData(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (document.is_discarded()) {
        parser.AddError(fmt::format(L"invalid json. filepath: '{}'", path));
        return Invalid();
    }
    TokenPtr value;
    std::size_t budget = g_maxContainerElements;
    if (!json_to_hashmap_dfs(document, value, budget)) {
        // Tells running out of budget apart from other failures. A file with exactly the allowed
        // number of values also ends at 0, but its conversion succeeds and does not get here.
        if (budget == 0) {
            parser.AddError(fmt::format(L"json holds more than {} values (setting MaxContainerElements of settings.xml). "
                                        L"filepath: '{}'",
                                        g_maxContainerElements, path));
        }
        return Invalid();
    }
    // A file holding an array or a single value at the top level converts without trouble but is
    // refused, since callers are promised a hash map.
    if (value->type != TokenType::HASH_MAP) {
        KMR_CHECK(value->type == Calc::TokenType::HASH_MAP);
        return Invalid();
    }
    return value;
}

TokenPtr process_kmHashMapHasKey(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsMap(args[0]) || !Calc::VarParser::IsStringOrNumber(*args[1])) return parser.InvalidInput();
    // The key goes through KeyOf, as in kmHashMapEraseKey and kmListIndexWithHashKeyValue, so all
    // three look up the same entry for the same argument.
    return std::make_shared<Token>(AsMap(args[0]).map.count(HashMapToken::KeyOf(*args[1])) != 0);
}

TokenPtr process_kmHashMapEraseKey(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2 || !IsMap(args[0]) || !Calc::VarParser::IsStringOrNumber(*args[1])) return parser.InvalidInput();
    const std::wstring key = HashMapToken::KeyOf(*args[1]);
    auto& map = AsMap(args[0]).map;
    // A missing key is an error that fails the expression, so a script that is not sure asks
    // kmHashMapHasKey first.
    if (map.erase(key) == 0) {
        parser.AddError(fmt::format(L"hashmap does not contain key: '{}'", key));
        return Invalid();
    }
    return args[0];
}

TokenPtr process_kmSize(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1) return parser.InvalidInput();
    std::size_t size = 0;
    if (IsList(args[0])) {
        // Only the top level counts: [1, [2, 3]] has size 2, unlike in DeepCount.
        size = AsList(args[0]).list.size();
    } else if (IsMap(args[0])) {
        size = AsMap(args[0]).map.size();
    } else if (args[0]->type == TokenType::STRING) {
        // ToString gives the text without its quotes, so "abc" has size 3, not 5. The unit is
        // wchar_t, so on Windows a character outside the basic plane counts as 2.
        size = args[0]->ToString().size();
    } else {
        return parser.InvalidInput();
    }
    return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(size));
}

TokenPtr process_kmClear(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1) return parser.InvalidInput();
    if (IsList(args[0])) {
        // Empties the token itself, so everything that shares it sees the change, not just the
        // variable named in the call.
        AsList(args[0]).list.clear();
    } else if (IsMap(args[0])) {
        AsMap(args[0]).map.clear();
    } else {
        parser.AddError(fmt::format(L"invalid token type: {}", args[0]->GetTypeString()));
        return Invalid();
    }
    return args[0];
}

TokenPtr process_kmIsEmpty(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1) return parser.InvalidInput();
    if (IsList(args[0])) return std::make_shared<Token>(AsList(args[0]).list.empty());
    if (IsMap(args[0])) return std::make_shared<Token>(AsMap(args[0]).map.empty());
    if (args[0]->type == TokenType::STRING) return std::make_shared<Token>(args[0]->ToString().empty());
    return parser.InvalidInput();
}

TokenPtr process_kmShuffle(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !IsList(args[0])) return parser.InvalidInput();
    auto& list = AsList(args[0]).list;
    // Forward Fisher-Yates, written out so that a seeded run gives the same order everywhere.
    for (std::size_t i = 1; i < list.size(); ++i) {
        // The range includes i itself, so an element may stay in place; without that, some orders
        // could never occur. For 3 elements the draws have 2 and then 3 outcomes, one for each of
        // the 6 orders. Lists of 0 or 1 elements draw nothing.
        std::uniform_int_distribution<std::size_t> pick(0, i);
        const std::size_t j = pick(ShuffleRandomEngine());
        // Swaps the pointers only, so no value is copied and the list's memory use stays the same.
        if (j != i) std::swap(list[i], list[j]);
    }
    return args[0];
}

// Restarts the shared engine, so in the same build the same shuffles on lists of the same lengths
// repeat their orders. It affects all later shuffles, not just the next one.
void SeedShuffleRandomEngine(std::uint32_t seed) { ShuffleRandomEngine().seed(seed); }

// Runs first among the modules in the manager's constructor. As the first registration of a name
// wins, a later module cannot take over a name listed here; that needs ReplaceFunction.
void CVarParserMgr::RegisterContainerFunctions() {
    const std::pair<const wchar_t*, Calc::TokenPtr (*)(const TokenList&, Calc::VarParser&)> entries[] = {
        {L"kmCopyDeep", process_kmCopyDeep},
        {L"kmCreateVarList", process_kmCreateVarList},
        {L"kmListPushFront", process_kmListPushFront},
        {L"kmListPushBack", process_kmListPushBack},
        {L"kmListAppendBack", process_kmListAppendBack},
        {L"kmListPopFront", process_kmListPopFront},
        {L"kmListPopBack", process_kmListPopBack},
        {L"kmListPushAt", process_kmListPushAt},
        {L"kmListPopAt", process_kmListPopAt},
        {L"kmListIndexWithHashKeyValue", process_kmListIndexWithHashKeyValue},
        {L"kmListIndexEmptyFirst", process_kmListIndexEmptyFirst},
        {L"kmCreateVarHashMap", process_kmCreateVarHashMap},
        {L"kmCreateVarHashMapFromJson", process_kmCreateVarHashMapFromJson},
        {L"kmHashMapHasKey", process_kmHashMapHasKey},
        {L"kmHashMapEraseKey", process_kmHashMapEraseKey},
        {L"kmSize", process_kmSize},
        {L"kmClear", process_kmClear},
        {L"kmIsEmpty", process_kmIsEmpty},
        {L"kmShuffle", process_kmShuffle},
    };
    // The answer of RegisterFunction is dropped, so a name entered twice in the table would keep
    // its first function without any message.
    for (const auto& [name, function] : entries) RegisterFunction(name, function);
}

} // namespace kmr
