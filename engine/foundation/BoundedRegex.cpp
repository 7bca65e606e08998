/*
 * Compiles a wide-character pattern into a small instruction program and runs it by backtracking,
 * giving up once limits on steps or memory are reached. Parser turns the pattern into a tree of
 * Node and fills the class table; Emitter flattens the tree into instructions; Compile stores both
 * in a Program that copies of the regex share. FullMatch and ReplaceAll each set up a Matcher over
 * that program, with a slot array for group bounds and loop positions and a step budget that its
 * runs use up together. The slots are changed in place and put back through undo frames on the
 * backtracking stack, so a failed path leaves no trace in them.
 */
#include "foundation/BoundedRegex.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <utility>

#include "foundation/StopRequest.h"

namespace NHelper {

namespace {

// Parser and Emitter recurse once or more per nested group, and the matcher recurses for nested
// lookaheads, so this bounds the call stack they need.
constexpr int kMaxGroupDepth = 200;
// Counted repetitions are compiled by copying their body, so nested counts multiply:
// "(?:a{1000}){1000}" would need a million instructions and is refused.
constexpr std::size_t kMaxProgramSize = 100'000;
constexpr std::uint32_t kMaxRepeatCount = 100'000;
// The upper bound of "*", "+" and "{n,}". BraceAt clamps written numbers to one less, so a count
// in the pattern cannot be mistaken for it.
constexpr std::uint32_t kInfinite = UINT32_MAX;
// Backtracking frames one match may hold (8 bytes each): a greedy ".*" over a line of a million
// characters needs a million.
constexpr std::size_t kMaxBacktrackFrames = 8'000'000;
// A slot that holds no position yet. The matching functions refuse texts long enough for a real
// position to reach this value.
constexpr std::uint32_t kUnset = UINT32_MAX;
// Set in Frame::a, it marks an undo entry; without it the frame is a choice and the value an
// instruction index, which kMaxProgramSize keeps far below this bit.
constexpr std::uint32_t kUndoBit = 0x80000000u;

// Bits combine by "or" in CharClass::sets. The negated sets need bits of their own because a class
// can mix them with other members: "[\D5]" accepts all non-digits and also 5, which negating the
// whole class could not express.
enum SetBit : std::uint32_t {
    kDigit = 1u << 0, kNotDigit = 1u << 1, kWord = 1u << 2, kNotWord = 1u << 3, kSpace = 1u << 4,
    kNotSpace = 1u << 5, kAlpha = 1u << 6, kAlnum = 1u << 7, kUpper = 1u << 8, kLower = 1u << 9,
    kPunct = 1u << 10, kXdigit = 1u << 11, kCntrl = 1u << 12, kGraph = 1u << 13, kPrint = 1u << 14,
    kBlank = 1u << 15,
};

// ASCII only, whatever the locale, so an accented letter is not a word character and "\b" sees a
// boundary between it and a plain letter.
bool IsWordChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

bool IsDigitChar(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsSpaceChar(wchar_t c) {
    switch (c) {
    case L' ': case L'\t': case L'\n': case L'\v': case L'\f': case L'\r': case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// These are the characters "." refuses. "^" and "$" do not consult them: they hold only at the
// ends of the whole text.
bool IsLineTerminator(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

// True when one or more of the sets holds the character; no sets gives false. The isw functions
// follow the current C locale, while digits, word characters, spaces and blanks are fixed lists.
bool InSets(std::uint32_t sets, wchar_t c) {
    const auto wc = static_cast<std::wint_t>(c);
    return ((sets & kDigit) && IsDigitChar(c)) || ((sets & kNotDigit) && !IsDigitChar(c)) ||
           ((sets & kWord) && IsWordChar(c)) || ((sets & kNotWord) && !IsWordChar(c)) ||
           ((sets & kSpace) && IsSpaceChar(c)) || ((sets & kNotSpace) && !IsSpaceChar(c)) ||
           ((sets & kAlpha) && std::iswalpha(wc)) || ((sets & kAlnum) && std::iswalnum(wc)) ||
           ((sets & kUpper) && std::iswupper(wc)) || ((sets & kLower) && std::iswlower(wc)) ||
           ((sets & kPunct) && std::iswpunct(wc)) || ((sets & kXdigit) && std::iswxdigit(wc)) ||
           ((sets & kCntrl) && std::iswcntrl(wc)) || ((sets & kGraph) && std::iswgraph(wc)) ||
           ((sets & kPrint) && std::iswprint(wc)) || ((sets & kBlank) && (c == L' ' || c == L'\t'));
}

struct CharClass {
    // After Finish these are sorted, disjoint and not adjacent, which Contains relies on.
    std::vector<std::pair<wchar_t, wchar_t>> ranges;
    std::uint32_t sets = 0;
    bool negated = false;

    // Ranges sorted and merged once the class is read, so a test is a binary search: a class of
    // half a million letters tested over a long line took minutes one range at a time.
    void Finish() {
        for (auto& range : ranges) {
            if (range.first > range.second) std::swap(range.first, range.second);
        }
        std::sort(ranges.begin(), ranges.end());
        std::vector<std::pair<wchar_t, wchar_t>> merged;
        for (const auto& range : ranges) {
            // The + 1 joins neighbours as well as overlaps: a-c and d-f become a-f. Taking the
            // larger end matters when one range lies inside another, as b-c in a-z.
            if (!merged.empty() && range.first <= merged.back().second + 1) {
                merged.back().second = std::max(merged.back().second, range.second);
            } else {
                merged.push_back(range);
            }
        }
        ranges = std::move(merged);
    }

    bool Contains(wchar_t c) const {
        bool in = InSets(sets, c);
        if (!in && !ranges.empty()) {
            // Finds the first range that starts after the character; just the range before it can
            // hold the character. With a-f and p-t, "h" lands on p-t, the range before ends at f,
            // so "h" is outside.
            auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                          [](wchar_t value, const auto& range) { return value < range.first; });
            in = after != ranges.begin() && c <= std::prev(after)->second;
        }
        // Negation applies to ranges and sets together, so "[^\da]" refuses digits and "a" alike.
        return in != negated;
    }
};

// What the matcher can do in one step. `split` goes on at `a` and keeps `b` for backtracking;
// `save` and `mark` both store the text position in slot `a`; `check` fails if the position still
// equals slot `a`; `look` runs the code behind it and goes on at `a`; `match` ends a run.
enum class Op : std::uint8_t { chr, any, cls, split, jmp, save, bol, eol, wordb, notwordb, backref, look, mark, check, match };

struct Inst {
    Op op;
    bool flag = false;  // look: negative
    // Depending on the operation: a character, a class index, a group number, a slot or a jump
    // target.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

// A tree node that owns its children by value. Groups, lookaheads and repeats have exactly one
// child; a concat without children matches the empty text.
struct Node {
    enum class Kind { empty, chr, any, cls, bol, eol, wordb, notwordb, backref, group, look, concat, alt, repeat };
    Kind kind = Kind::empty;
    wchar_t ch = 0;
    std::uint32_t index = 0;  // class index, group number (0: not capturing), backref number
    bool flag = false;        // look: negative; repeat: greedy
    std::uint32_t min = 0, max = 0;
    std::vector<Node> kids;
};

// One escaped item: a character or a named set.
struct Escaped {
    wchar_t ch = 0;
    // Zero means the item is the single character `ch`; otherwise `ch` is not used.
    std::uint32_t sets = 0;
};

// A recursive descent parser with one cursor, `_i`. Each Parse function starts behind what its
// caller consumed and returns false after recording the reason with Fail. Classes go straight into
// the caller's table, and nodes refer to them by index.
class Parser {
public:
    Parser(std::wstring_view pattern, std::vector<CharClass>& classes) : _p(pattern), _classes(classes) {}

    bool Parse(Node& root, std::string& error) {
        if (!ParseAlt(root, 0)) {
            error = _error;
            return false;
        }
        // ParseAlt stops at a ')' it did not open, so anything left over at the top level starts
        // with an unmatched one.
        if (_i < _p.size()) {
            error = "unbalanced ')'";
            return false;
        }
        // Checked after the whole pattern is read, because a reference may stand before its group,
        // as in "\2(a)(b)".
        for (std::uint32_t ref : _backrefs) {
            if (ref > _groups) {
                error = "back reference to a group that does not exist";
                return false;
            }
        }
        return true;
    }

    // Capturing groups seen so far, so the total is known once Parse has succeeded.
    std::uint32_t Groups() const { return _groups; }

private:
    // Returns false so that callers can return its result directly. A non-empty `_error` also
    // tells ParseConcat that a quantifier was malformed rather than absent.
    bool Fail(const char* why) {
        _error = why;
        return false;
    }
    bool AtEnd() const { return _i >= _p.size(); }
    // Needs a character at the cursor, so callers test AtEnd first.
    wchar_t Peek() const { return _p[_i]; }

    // A single branch is handed up without an alt node. An empty branch is allowed: "a|" matches
    // "a" or the empty text.
    bool ParseAlt(Node& out, int depth) {
        Node first;
        if (!ParseConcat(first, depth)) return false;
        if (AtEnd() || Peek() != L'|') {
            out = std::move(first);
            return true;
        }
        out.kind = Node::Kind::alt;
        out.kids.push_back(std::move(first));
        while (!AtEnd() && Peek() == L'|') {
            ++_i;
            Node next;
            if (!ParseConcat(next, depth)) return false;
            out.kids.push_back(std::move(next));
        }
        return true;
    }

    // Stops in front of '|' or ')' without consuming it; ParseAlt and ParseGroup decide what that
    // character means.
    bool ParseConcat(Node& out, int depth) {
        out.kind = Node::Kind::concat;
        while (!AtEnd() && Peek() != L'|' && Peek() != L')') {
            Node atom;
            // ParseAtom clears this for anchors, word boundaries and lookaheads, which may not be
            // repeated.
            bool quantifiable = true;
            if (!ParseAtom(atom, depth, quantifiable)) return false;
            std::uint32_t min = 0, max = 0;
            if (ParseQuantifier(min, max)) {
                if (!quantifiable) return Fail("nothing to repeat");
                bool greedy = true;
                if (!AtEnd() && Peek() == L'?') {
                    greedy = false;
                    ++_i;
                }
                std::uint32_t min2 = 0, max2 = 0;
                const std::size_t before = _i;
                // The '?' for a lazy repeat is already consumed here, so "a+?" is accepted while
                // "a**" and "a+?{2}" are refused.
                if (ParseQuantifier(min2, max2)) {
                    _i = before;
                    return Fail("quantifier follows a quantifier");
                }
                Node repeat;
                repeat.kind = Node::Kind::repeat;
                repeat.min = min;
                repeat.max = max;
                repeat.flag = greedy;
                repeat.kids.push_back(std::move(atom));
                atom = std::move(repeat);
            } else if (!_error.empty()) {
                // ParseQuantifier returns false both when there is no quantifier and when it is
                // invalid; the recorded error tells the two apart.
                return false;
            }
            out.kids.push_back(std::move(atom));
        }
        return true;
    }

    // A counted repetition at the current place; false (and nothing consumed) when there is none.
    bool BraceAt(std::size_t at, std::uint32_t& min, std::uint32_t& max, std::size_t& end) const {
        // Looks ahead without moving `_i`, which lets callers treat a brace that does not form
        // "{n}", "{n,}" or "{n,m}" as an ordinary character.
        if (at >= _p.size() || _p[at] != L'{') return false;
        std::size_t i = at + 1;
        auto number = [&](std::uint32_t& value) {
            const std::size_t from = i;
            std::uint64_t v = 0;
            while (i < _p.size() && IsDigitChar(_p[i])) {
                // Saturates instead of wrapping, so a very long number stays large and is refused
                // by the count limit rather than turning into a small one.
                v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(_p[i] - L'0'), 0xFFFFFFFFull);
                ++i;
            }
            value = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kInfinite - 1));
            return i > from;
        };
        // A lower bound is required: "{,5}" is not a repetition and is read as plain characters.
        if (!number(min)) return false;
        max = min;
        if (i < _p.size() && _p[i] == L',') {
            ++i;
            // A comma without a number behind it, as in "{2,}", leaves the repetition open.
            if (!number(max)) max = kInfinite;
        }
        if (i >= _p.size() || _p[i] != L'}') return false;
        end = i + 1;
        return true;
    }

    bool ParseQuantifier(std::uint32_t& min, std::uint32_t& max) {
        if (AtEnd()) return false;
        switch (Peek()) {
        case L'*': min = 0; max = kInfinite; ++_i; return true;
        case L'+': min = 1; max = kInfinite; ++_i; return true;
        case L'?': min = 0; max = 1; ++_i; return true;
        default: break;
        }
        std::size_t end = 0;
        // Without a valid brace form this is no error: in "a{x" the brace becomes the next atom.
        if (!BraceAt(_i, min, max, end)) return false;
        if (min > max) return Fail("repetition bounds out of order");
        if (min > kMaxRepeatCount || (max != kInfinite && max > kMaxRepeatCount)) return Fail("repetition count too large");
        _i = end;
        return true;
    }

    // The caller guarantees a character at the cursor other than '|' and ')', so those two need no
    // case here.
    bool ParseAtom(Node& out, int depth, bool& quantifiable) {
        const wchar_t c = _p[_i++];
        switch (c) {
        case L'^': out.kind = Node::Kind::bol; quantifiable = false; return true;
        case L'$': out.kind = Node::Kind::eol; quantifiable = false; return true;
        case L'.': out.kind = Node::Kind::any; return true;
        case L'*': case L'+': case L'?': return Fail("nothing to repeat");
        case L'[': return ParseClass(out);
        case L'(': return ParseGroup(out, depth, quantifiable);
        case L'{': {
            std::uint32_t min = 0, max = 0;
            std::size_t end = 0;
            // The brace is already consumed, hence `_i - 1`. A well-formed "{2}" with nothing
            // before it is an error, while "{x" is a literal brace.
            if (BraceAt(_i - 1, min, max, end)) return Fail("nothing to repeat");
            out.kind = Node::Kind::chr;
            out.ch = c;
            return true;
        }
        case L'\\': {
            if (AtEnd()) return Fail("trailing backslash");
            const wchar_t e = Peek();
            // Outside a class "\b" is a word boundary; inside one ParseEscape makes it a
            // backspace.
            if (e == L'b' || e == L'B') {
                ++_i;
                out.kind = e == L'b' ? Node::Kind::wordb : Node::Kind::notwordb;
                quantifiable = false;
                return true;
            }
            if (e >= L'1' && e <= L'9') {
                // All digits that follow belong to the number: "\10" means group 10, not group 1
                // followed by "0". The cap keeps a long row of digits from overflowing.
                std::uint64_t n = 0;
                while (!AtEnd() && IsDigitChar(Peek())) n = std::min<std::uint64_t>(n * 10 + (_p[_i++] - L'0'), 100000);
                out.kind = Node::Kind::backref;
                out.index = static_cast<std::uint32_t>(n);
                _backrefs.push_back(out.index);
                return true;
            }
            Escaped item;
            if (!ParseEscape(item, false)) return false;
            SetFromEscaped(out, item);
            return true;
        }
        default:
            out.kind = Node::Kind::chr;
            out.ch = c;
            return true;
        }
    }

    // Turns an escape outside brackets into a node: a character stays a character, a set such as
    // "\d" becomes a class of its own.
    void SetFromEscaped(Node& out, const Escaped& item) {
        if (item.sets == 0) {
            out.kind = Node::Kind::chr;
            out.ch = item.ch;
            return;
        }
        // No Finish is needed here, because this class has sets but no ranges.
        CharClass cls;
        cls.sets = item.sets;
        out.kind = Node::Kind::cls;
        out.index = static_cast<std::uint32_t>(_classes.size());
        _classes.push_back(std::move(cls));
    }

    static int HexValue(wchar_t c) {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    }

    // Takes exactly the given number of digits: "\x41" gives 4 * 16 + 1 = 65, the letter A, and
    // "\x4" at the end of the pattern is an error.
    bool ParseHex(int digits, Escaped& item) {
        std::uint32_t value = 0;
        for (int k = 0; k < digits; ++k) {
            if (AtEnd() || HexValue(Peek()) < 0) return Fail("bad hexadecimal escape");
            value = value * 16 + static_cast<std::uint32_t>(HexValue(_p[_i++]));
        }
        item.ch = static_cast<wchar_t>(value);
        return true;
    }

    // After the backslash.
    bool ParseEscape(Escaped& item, bool inClass) {
        if (AtEnd()) return Fail("trailing backslash");
        const wchar_t e = _p[_i++];
        switch (e) {
        case L'd': item.sets = kDigit; return true;
        case L'D': item.sets = kNotDigit; return true;
        case L'w': item.sets = kWord; return true;
        case L'W': item.sets = kNotWord; return true;
        case L's': item.sets = kSpace; return true;
        case L'S': item.sets = kNotSpace; return true;
        case L'f': item.ch = L'\f'; return true;
        case L'n': item.ch = L'\n'; return true;
        case L'r': item.ch = L'\r'; return true;
        case L't': item.ch = L'\t'; return true;
        case L'v': item.ch = L'\v'; return true;
        // Just the one digit is taken, so "\012" is a null character followed by "1" and "2".
        case L'0': item.ch = 0; return true;
        // ParseAtom handles "\b" outside a class before it calls this, so what arrives here from
        // the pattern is the backspace of a class.
        case L'b': item.ch = inClass ? L'\b' : L'b'; return true;
        case L'x': return ParseHex(2, item);
        case L'u': return ParseHex(4, item);
        case L'c':
            if (!AtEnd() && ((Peek() >= L'a' && Peek() <= L'z') || (Peek() >= L'A' && Peek() <= L'Z'))) {
                // The remainder gives the control code, the same for both cases: "J" is 74 and "j"
                // is 106, and both leave 10, the line feed.
                item.ch = static_cast<wchar_t>(_p[_i++] % 32);
            } else {
                item.ch = L'c';
            }
            return true;
        default:
            // Other characters stand for themselves, which is how "\." and "\\" become literals;
            // an unknown letter is accepted the same way.
            item.ch = e;
            return true;
        }
    }

    bool ParseClassItem(Escaped& item) {
        const wchar_t c = _p[_i++];
        if (c == L'[' && !AtEnd() && Peek() == L':') {
            // The cursor is on the ':' of "[:", so the name starts one further and ends before
            // ":]". In "[[:digit:]]" this reads "digit" and leaves the cursor on the outer ']'.
            const std::size_t close = _p.find(L":]", _i + 1);
            if (close == std::wstring_view::npos) return Fail("unterminated character class name");
            const std::wstring_view name = _p.substr(_i + 1, close - _i - 1);
            static const std::pair<const wchar_t*, std::uint32_t> names[] = {
                {L"alpha", kAlpha}, {L"digit", kDigit}, {L"d", kDigit}, {L"alnum", kAlnum}, {L"upper", kUpper},
                {L"lower", kLower}, {L"punct", kPunct}, {L"xdigit", kXdigit}, {L"cntrl", kCntrl},
                {L"graph", kGraph}, {L"print", kPrint}, {L"blank", kBlank}, {L"space", kSpace}, {L"s", kSpace},
                {L"w", kWord},
            };
            for (const auto& [known, set] : names) {
                if (name == known) {
                    item.sets = set;
                    _i = close + 2;
                    return true;
                }
            }
            return Fail("unknown character class name");
        }
        if (c == L'\\') return ParseEscape(item, true);
        item.ch = c;
        return true;
    }

    // The '[' is already consumed.
    bool ParseClass(Node& out) {
        CharClass cls;
        if (!AtEnd() && Peek() == L'^') {
            cls.negated = true;
            ++_i;
        }
        for (;;) {
            if (AtEnd()) return Fail("unterminated character class");
            // A ']' closes the class even in first place: "[]" matches no character, and "[^]"
            // matches any one, line ends included.
            if (Peek() == L']') {
                ++_i;
                break;
            }
            Escaped low;
            if (!ParseClassItem(low)) return false;
            // A '-' makes a range unless the class closes right behind it: "[a-]" holds "a" and
            // "-". In "[a-c-e]" the second '-' is read as an item of its own.
            if (_i + 1 < _p.size() && Peek() == L'-' && _p[_i + 1] != L']') {
                ++_i;
                Escaped high;
                if (!ParseClassItem(high)) return false;
                // A set has no single end point, so "[\d-x]" is refused instead of being read as
                // three items.
                if (low.sets != 0 || high.sets != 0) return Fail("character class range with a set");
                if (low.ch > high.ch) return Fail("character class range out of order");
                cls.ranges.emplace_back(low.ch, high.ch);
                continue;
            }
            if (low.sets != 0) {
                cls.sets |= low.sets;
            } else {
                cls.ranges.emplace_back(low.ch, low.ch);
            }
        }
        // Has to come before the class is stored, since Contains searches the ranges as sorted and
        // merged.
        cls.Finish();
        out.kind = Node::Kind::cls;
        out.index = static_cast<std::uint32_t>(_classes.size());
        _classes.push_back(std::move(cls));
        return true;
    }

    bool ParseGroup(Node& out, int depth, bool& quantifiable) {
        // Lookaheads and non-capturing groups count towards the depth as well, as they recurse in
        // the same way.
        if (depth + 1 > kMaxGroupDepth) return Fail("groups nested too deep");
        Node inner;
        if (!AtEnd() && Peek() == L'?') {
            ++_i;
            if (AtEnd()) return Fail("bad group");
            const wchar_t kind = _p[_i++];
            if (kind == L':') {
                out.kind = Node::Kind::group;
                out.index = 0;
            } else if (kind == L'=' || kind == L'!') {
                out.kind = Node::Kind::look;
                out.flag = kind == L'!';
                quantifiable = false;
            } else {
                return Fail("bad group");
            }
        } else {
            out.kind = Node::Kind::group;
            // Numbered at the opening bracket, before the inside is parsed, so in "((a)b)" the
            // outer group is 1 and the inner one 2.
            out.index = ++_groups;
        }
        if (!ParseAlt(inner, depth + 1)) return false;
        if (AtEnd() || Peek() != L')') return Fail("unbalanced '('");
        ++_i;
        out.kids.push_back(std::move(inner));
        return true;
    }

    std::wstring_view _p;
    std::vector<CharClass>& _classes;
    std::size_t _i = 0;
    std::uint32_t _groups = 0;
    std::vector<std::uint32_t> _backrefs;
    std::string _error;
};

} // namespace

// What Compile produces and matching reads. It is not changed afterwards; what varies during a
// match lives in the Matcher and its slots.
struct BoundedRegex::Program {
    std::vector<Inst> code;
    std::vector<CharClass> classes;
    std::uint32_t groups = 0;
    // The length of the slot array each match needs. Group g uses slots 2g and 2g + 1, group 0
    // being the whole match; the loop registers follow.
    std::uint32_t slots = 0;     // 2 per group (and the whole match) + loop registers
    std::optional<wchar_t> firstChar;  // every match starts with it
    bool anchored = false;             // every match starts at the text's start
};

namespace {

// Writes the instructions for a tree in the order they run. Jump targets not yet known are filled
// in once the code behind them has been written.
class Emitter {
public:
    explicit Emitter(std::vector<Inst>& code, std::uint32_t firstRegister) : _code(code), _nextRegister(firstRegister) {}

    bool Emit(const Node& node) {
        // Tested at each node, so a nested repetition stops soon after passing the limit instead
        // of being written out in full. The code can end slightly above it, which is why Compile
        // tests the size again.
        if (_code.size() > kMaxProgramSize) return false;
        switch (node.kind) {
        case Node::Kind::empty: return true;
        case Node::Kind::chr: Push({Op::chr, false, static_cast<std::uint32_t>(node.ch)}); return true;
        case Node::Kind::any: Push({Op::any}); return true;
        case Node::Kind::cls: Push({Op::cls, false, node.index}); return true;
        case Node::Kind::bol: Push({Op::bol}); return true;
        case Node::Kind::eol: Push({Op::eol}); return true;
        case Node::Kind::wordb: Push({Op::wordb}); return true;
        case Node::Kind::notwordb: Push({Op::notwordb}); return true;
        case Node::Kind::backref: Push({Op::backref, false, node.index}); return true;
        case Node::Kind::group:
            if (node.index == 0) return Emit(node.kids[0]);
            // A repeated group is written with the same two slots each time, so after "(a|b){2}"
            // the group holds the last round's text.
            Push({Op::save, false, 2 * node.index});
            if (!Emit(node.kids[0])) return false;
            Push({Op::save, false, 2 * node.index + 1});
            return true;
        case Node::Kind::look: {
            const std::size_t at = _code.size();
            Push({Op::look, node.flag});
            if (!Emit(node.kids[0])) return false;
            Push({Op::match});
            // The body ends with its own `match`, and `a` points behind it, where the outer run
            // goes on.
            _code[at].a = static_cast<std::uint32_t>(_code.size());
            return true;
        }
        case Node::Kind::concat:
            for (const Node& kid : node.kids) {
                if (!Emit(kid)) return false;
            }
            return true;
        // Each branch but the last is preceded by a split and followed by a jump to the end.
        // "a|b|c" written from 0 gives: 0 split 1/3, 1 a, 2 jmp 7, 3 split 4/6, 4 b, 5 jmp 7, 6 c.
        // The branches are therefore tried from left to right.
        case Node::Kind::alt: {
            std::vector<std::size_t> jumps;
            for (std::size_t k = 0; k < node.kids.size(); ++k) {
                std::size_t split = 0;
                const bool last = k + 1 == node.kids.size();
                if (!last) {
                    split = _code.size();
                    Push({Op::split});
                }
                if (!Emit(node.kids[k])) return false;
                if (!last) {
                    jumps.push_back(_code.size());
                    Push({Op::jmp});
                    _code[split].a = static_cast<std::uint32_t>(split + 1);
                    _code[split].b = static_cast<std::uint32_t>(_code.size());
                }
            }
            for (std::size_t jump : jumps) _code[jump].a = static_cast<std::uint32_t>(_code.size());
            return true;
        }
        case Node::Kind::repeat: return EmitRepeat(node);
        }
        return false;
    }

    // Once the tree is emitted this is the number of slots in all, because the registers are
    // numbered on from the group slots.
    std::uint32_t NextRegister() const { return _nextRegister; }

private:
    void Push(Inst inst) { _code.push_back(inst); }

    // The matcher tries `a` first, so the order of the two targets is all that separates a greedy
    // repeat from a lazy one. The body has to start right behind the split.
    void PatchSplit(std::size_t split, std::size_t out, bool greedy) {
        const auto body = static_cast<std::uint32_t>(split + 1);
        const auto exit = static_cast<std::uint32_t>(out);
        _code[split].a = greedy ? body : exit;
        _code[split].b = greedy ? exit : body;
    }

    bool EmitRepeat(const Node& node) {
        const Node& kid = node.kids[0];
        // The required rounds are plain copies of the body. A loop inside it gets a new register
        // with each copy.
        for (std::uint32_t k = 0; k < node.min; ++k) {
            if (!Emit(kid)) return false;
        }
        if (node.max == kInfinite) {
            // An iteration that consumes nothing ends the loop, so "(a*)*" cannot spin.
            const std::uint32_t reg = _nextRegister++;
            // The loop is split, mark, body, check, jmp. "a+" from 0 gives: 0 a, 1 split 2/6, 2
            // mark, 3 a, 4 check, 5 jmp 1.
            const std::size_t split = _code.size();
            Push({Op::split});
            Push({Op::mark, false, reg});
            if (!Emit(kid)) return false;
            Push({Op::check, false, reg});
            Push({Op::jmp, false, static_cast<std::uint32_t>(split)});
            PatchSplit(split, _code.size(), node.flag);
            return true;
        }
        std::vector<std::size_t> splits;
        for (std::uint32_t k = node.min; k < node.max; ++k) {
            splits.push_back(_code.size());
            Push({Op::split});
            if (!Emit(kid)) return false;
        }
        // The optional rounds share one exit: "a{2,4}" is a, a, split, a, split, a, and both
        // splits leave to the end.
        for (std::size_t split : splits) PatchSplit(split, _code.size(), node.flag);
        return true;
    }

    std::vector<Inst>& _code;
    std::uint32_t _nextRegister;
};

// One entry of the backtracking stack, either a place to resume from or a slot value to put back.
struct Frame {
    std::uint32_t a;  // pc of a choice, or kUndoBit | slot
    std::uint32_t b;  // its text position, or the slot's old value
};

// The matcher asks whether the game is to close every this many steps, some tenths of a
// millisecond.
constexpr std::size_t kStopCheckSteps = 16384;
// Characters compared or group slots copied that count as one step.
constexpr std::size_t kCharsPerStep = 4;

// Runs a program over one text. The slots and the step count belong to the caller, so consecutive
// runs draw on one budget and the caller can read the groups after a match.
class Matcher {
public:
    Matcher(const std::vector<Inst>& code, const std::vector<CharClass>& classes, std::wstring_view text,
            std::vector<std::uint32_t>& slots, std::size_t& steps)
        : _code(code), _classes(classes), _text(text), _slots(slots), _steps(steps) {}

    enum class Result { match, fail, gave_up };

    // Takes `cost` more steps for work that one step does not cover; false, with the budget
    // spent, when there are not that many left.
    bool Charge(std::size_t cost) {
        // Equality is refused too, so after a successful charge at least one step is left.
        if (cost >= _steps) {
            _steps = 0;
            return false;
        }
        _steps -= cost;
        // Counted here as well, so long comparisons bring the next stop check closer.
        _sinceStopCheck += cost;
        return true;
    }

    // Runs from `pc` at `sp`. The top-level run accepts at its final instruction only a match that
    // satisfies `fullMatch` / `notNull`; a lookahead's run accepts at its own end.
    Result Run(std::uint32_t pc, std::uint32_t sp, bool top, bool fullMatch, bool notNull) {
        const std::uint32_t start = sp;
        const auto n = static_cast<std::uint32_t>(_text.size());
        // Each run has its own stack. A lookahead's remaining choices are dropped when its run
        // returns, so it is not entered again to find another way to match.
        std::vector<Frame> stack;
        for (;;) {
            if (_steps == 0) return Result::gave_up;
            --_steps;
            // Long work gives way to a request to close the game.
            if (++_sinceStopCheck > kStopCheckSteps) {
                _sinceStopCheck = 0;
                if (kmr::StopRequested()) {
                    _steps = 0;
                    return Result::gave_up;
                }
            }
            const Inst& in = _code[pc];
            bool ok = true;
            switch (in.op) {
            case Op::chr:
                ok = sp < n && static_cast<std::uint32_t>(_text[sp]) == in.a;
                if (ok) ++sp, ++pc;
                break;
            case Op::any:
                ok = sp < n && !IsLineTerminator(_text[sp]);
                if (ok) ++sp, ++pc;
                break;
            case Op::cls:
                ok = sp < n && _classes[in.a].Contains(_text[sp]);
                if (ok) ++sp, ++pc;
                break;
            case Op::split:
                // The second way is kept with the present position, to be resumed if the first one
                // fails.
                stack.push_back({in.b, sp});
                pc = in.a;
                break;
            case Op::jmp: pc = in.a; break;
            case Op::save:
            case Op::mark:
                // The old value goes on the stack above the earlier choices, so it is restored
                // before any of them is resumed.
                stack.push_back({kUndoBit | in.a, _slots[in.a]});
                _slots[in.a] = sp;
                ++pc;
                break;
            case Op::check:
                // An empty round fails this path instead of leaving the loop. Backtracking then
                // tries the body's other ways and finally the loop's exit from where the round
                // began.
                ok = _slots[in.a] != sp;
                ++pc;
                break;
            case Op::bol: ok = sp == 0; ++pc; break;
            case Op::eol: ok = sp == n; ++pc; break;
            case Op::wordb:
            case Op::notwordb: {
                const bool before = sp > 0 && IsWordChar(_text[sp - 1]);
                const bool after = sp < n && IsWordChar(_text[sp]);
                ok = (before != after) == (in.op == Op::wordb);
                ++pc;
                break;
            }
            case Op::backref: {
                const std::uint32_t from = _slots[2 * in.a], to = _slots[2 * in.a + 1];
                // An unset group matches the empty text. So does one whose end is left over from
                // an earlier round: with "(?:(a\1)b)+" on "abab" the second round has start 2 and
                // end 1.
                if (from != kUnset && to != kUnset && to >= from) {
                    const std::uint32_t length = to - from;
                    // A long group compared is many steps' work: "(a*)\1*b" over a long line
                    // ran for minutes within its step count.
                    if (!Charge(length / kCharsPerStep)) return Result::gave_up;
                    ok = n - sp >= length && _text.substr(sp, length) == _text.substr(from, length);
                    if (ok) sp += length;
                }
                ++pc;
                break;
            }
            case Op::look: {
                // The groups are copied and compared around the lookahead: thousands of groups
                // made each lookahead that much work.
                if (!Charge(_slots.size() / kCharsPerStep)) return Result::gave_up;
                const std::vector<std::uint32_t> before = _slots;
                // The inner run gets a copy of the position, so the lookahead consumes nothing.
                const Result sub = Run(pc + 1, sp, false, false, false);
                if (sub == Result::gave_up) return sub;
                const bool found = sub == Result::match;
                if (in.flag) {
                    // A negative lookahead keeps no captures. A failed run has already undone its
                    // own, but a successful one leaves them set.
                    _slots = before;
                    ok = !found;
                } else if (found) {
                    // Groups captured inside stay set, and are undone when this path backtracks.
                    for (std::uint32_t s = 0; s < before.size(); ++s) {
                        if (before[s] != _slots[s]) stack.push_back({kUndoBit | s, before[s]});
                    }
                } else {
                    ok = false;
                }
                // Skips the body whether or not the lookahead held; on failure the backtracking
                // below replaces this value.
                pc = in.a;
                break;
            }
            case Op::match:
                if (!top) return Result::match;
                // An end that does not satisfy the caller counts as a failed path, not as the
                // final answer. For a full match of "a|ab" on "ab", the first branch ends at 1
                // instead of 2, so the second is tried.
                ok = !(fullMatch && sp != n) && !(notNull && sp == start);
                if (ok) return Result::match;
                break;
            }
            if (stack.size() > kMaxBacktrackFrames) return Result::gave_up;
            if (ok) continue;
            for (;;) {
                // By now all undo entries have been applied, so a failed run leaves the slots as
                // it found them. A run that gives up does not.
                if (stack.empty()) return Result::fail;
                const Frame frame = stack.back();
                stack.pop_back();
                if (frame.a & kUndoBit) {
                    _slots[frame.a & ~kUndoBit] = frame.b;
                } else {
                    pc = frame.a;
                    sp = frame.b;
                    break;
                }
            }
        }
    }

private:
    const std::vector<Inst>& _code;
    const std::vector<CharClass>& _classes;
    std::wstring_view _text;
    std::vector<std::uint32_t>& _slots;
    std::size_t& _steps;
    // Kept across runs, so a search made of many short attempts still reaches the stop check.
    std::size_t _sinceStopCheck = 0;
};

} // namespace

BoundedRegex::BoundedRegex(std::shared_ptr<const Program> program) : _program(std::move(program)) {}
BoundedRegex::BoundedRegex(BoundedRegex&&) noexcept = default;
BoundedRegex& BoundedRegex::operator=(BoundedRegex&&) noexcept = default;
// Copies share one program through the shared pointer, so copying a regex does not compile it
// again.
BoundedRegex::BoundedRegex(const BoundedRegex&) = default;
BoundedRegex& BoundedRegex::operator=(const BoundedRegex&) = default;
BoundedRegex::~BoundedRegex() = default;

// Returns nothing for a pattern that is invalid or too large, with the reason in `error` if that
// is not null. On success `error` is left alone.
std::optional<BoundedRegex> BoundedRegex::Compile(std::wstring_view pattern, std::string* error) {
    auto program = std::make_shared<Program>();
    Node root;
    Parser parser(pattern, program->classes);
    std::string reason;
    if (!parser.Parse(root, reason)) {
        if (error) *error = reason;
        return std::nullopt;
    }
    program->groups = parser.Groups();
    // Registers start behind the group slots: with 2 groups, slots 0 to 5 hold the whole match and
    // the groups, and the first loop uses slot 6.
    Emitter emitter(program->code, 2 * (program->groups + 1));
    program->code.push_back({Op::save, false, 0});
    const bool emitted = emitter.Emit(root);
    program->code.push_back({Op::save, false, 1});
    program->code.push_back({Op::match});
    if (!emitted || program->code.size() > kMaxProgramSize) {
        if (error) *error = "pattern too large";
        return std::nullopt;
    }
    program->slots = emitter.NextRegister();
    if (program->code.size() > 1) {
        // Instruction 0 saves the start of the match, so 1 is the first of the pattern. Nothing
        // before it can branch, so a character or "^" there binds all matches. "a|b" starts with a
        // split and "(a)b" with a save, so neither gives a hint.
        const Inst& first = program->code[1];
        if (first.op == Op::chr) program->firstChar = static_cast<wchar_t>(first.a);
        program->anchored = first.op == Op::bol;
    }
    return BoundedRegex(std::move(program));
}

std::size_t BoundedRegex::GroupCount() const { return _program->groups; }

BoundedRegex::Outcome BoundedRegex::FullMatch(std::wstring_view text, std::size_t stepBudget) const {
    std::size_t steps = stepBudget;
    return FullMatchWithin(text, steps);
}

// Takes the steps it uses from the caller's count, so several matches can share one budget.
BoundedRegex::Outcome BoundedRegex::FullMatchWithin(std::wstring_view text, std::size_t& steps) const {
    // Positions are kept in 32 bits and must stay clear of kUnset, so texts of 2^31 characters or
    // more are refused.
    if (text.size() >= kUndoBit) return Outcome::gave_up;
    std::vector<std::uint32_t> slots(_program->slots, kUnset);
    Matcher matcher(_program->code, _program->classes, text, slots, steps);
    // Tried from position 0 alone: a full match has to start there.
    switch (matcher.Run(0, 0, true, true, false)) {
    case Matcher::Result::match: return Outcome::match;
    case Matcher::Result::fail: return Outcome::no_match;
    case Matcher::Result::gave_up: break;
    }
    return Outcome::gave_up;
}

namespace {

// The ECMAScript replacement rules as the standard library applies them: "$$", "$&", "$`" (the
// text since the previous match), "$'", "$n" and "$nn" (two digits are always read together; a
// group that does not exist gives nothing); any other "$" stays as it is.
// False as soon as `out` passes maxLength: a format that repeats "$'" thousands of times over a
// long line would otherwise build gigabytes before anyone looked at the length.
bool AppendFormatted(std::wstring& out, std::wstring_view format, std::wstring_view text,
                     const std::vector<std::uint32_t>& slots, std::uint32_t groups, std::uint32_t prefixFrom,
                     std::size_t maxLength) {
    auto group = [&](std::uint32_t g) {
        const std::uint32_t from = slots[2 * g], to = slots[2 * g + 1];
        if (from != kUnset && to != kUnset && to >= from) out.append(text.substr(from, to - from));
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Tested before each format character, so the text exceeds the limit by no more than one
        // inserted piece before this stops.
        if (out.size() > maxLength) return false;
        const wchar_t c = format[i];
        if (c != L'$' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const wchar_t next = format[i + 1];
        if (next == L'$') {
            out += L'$';
            ++i;
        } else if (next == L'&') {
            group(0);
            ++i;
        } else if (next == L'`') {
            // From the end of the previous match to the start of this one, not from the start of
            // the text.
            out.append(text.substr(prefixFrom, slots[0] - prefixFrom));
            ++i;
        } else if (next == L'\'') {
            out.append(text.substr(slots[1]));
            ++i;
        } else if (IsDigitChar(next)) {
            std::uint32_t number = static_cast<std::uint32_t>(next - L'0');
            ++i;
            if (i + 1 < format.size() && IsDigitChar(format[i + 1])) {
                // With 3 groups "$12" inserts nothing; it does not fall back to group 1 followed
                // by "2". "$0" and "$00" reach group 0, the whole match.
                number = number * 10 + static_cast<std::uint32_t>(format[i + 1] - L'0');
                ++i;
            }
            if (number <= groups) group(number);
        } else {
            // Just the "$" is written; the next character is handled in the following round as
            // ordinary text.
            out += L'$';
        }
    }
    return out.size() <= maxLength;
}

} // namespace

BoundedRegex::Replaced BoundedRegex::ReplaceAll(std::wstring_view text, std::wstring_view format, std::size_t maxLength,
                                                std::wstring& replaced, std::size_t stepBudget) const {
    // Cleared before the text is read, so neither `text` nor `format` may be a view into it. When
    // the result is not `done`, it can hold a partial text.
    replaced.clear();
    if (text.size() >= kUndoBit) return Replaced::gave_up;
    const Program& program = *_program;
    std::vector<std::uint32_t> slots(program.slots, kUnset);
    // One budget for all matches in the text, not one for each.
    std::size_t steps = stepBudget;
    Matcher matcher(program.code, program.classes, text, slots, steps);
    const auto n = static_cast<std::uint32_t>(text.size());

    // The first match at or after `from`; false when there is none.
    auto search = [&](std::uint32_t from, bool& gaveUp) {
        for (std::uint32_t start = from; start <= n; ++start) {
            if (program.anchored && start > 0) return false;
            if (program.firstChar) {
                // Jumps to the next place where a match could start. The loop's own increment then
                // moves past it if the attempt fails.
                const std::size_t at = text.find(*program.firstChar, start);
                if (at == std::wstring_view::npos) return false;
                start = static_cast<std::uint32_t>(at);
            }
            // A start clears every group slot: with thousands of groups that is work of its own.
            const std::size_t cost = 1 + slots.size() / kCharsPerStep;
            if (steps < cost) {
                steps = 0;
                gaveUp = true;
                return false;
            }
            steps -= cost;
            // The previous match leaves its groups set, and a group that does not take part in the
            // next one must read as unset.
            std::fill(slots.begin(), slots.end(), kUnset);
            const Matcher::Result result = matcher.Run(0, start, true, false, false);
            if (result == Matcher::Result::match) return true;
            if (result == Matcher::Result::gave_up) {
                gaveUp = true;
                return false;
            }
        }
        return false;
    };

    std::uint32_t copied = 0;  // text before this is in `replaced`
    std::uint32_t from = 0;
    bool lastWasEmpty = false;
    for (;;) {
        bool gaveUp = false;
        bool found = false;
        if (lastWasEmpty) {
            // After an empty match the standard replace first tries a non-empty one at the same
            // place, and only then searches on from the next character.
            if (from >= n) break;
            std::fill(slots.begin(), slots.end(), kUnset);
            const Matcher::Result result = matcher.Run(0, from, true, false, true);
            if (result == Matcher::Result::gave_up) return Replaced::gave_up;
            found = result == Matcher::Result::match;
            // The character stepped over is not lost: `copied` still points at it, so it is
            // written before the next match. Replacing "x*" by "-" in "axb" gives "-a--b-".
            if (!found) found = search(from + 1, gaveUp);
        } else {
            found = search(from, gaveUp);
        }
        if (gaveUp) return Replaced::gave_up;
        if (!found) break;
        // The text between the previous match and this one passes through unchanged.
        replaced.append(text.substr(copied, slots[0] - copied));
        if (replaced.size() > maxLength ||
            !AppendFormatted(replaced, format, text, slots, program.groups, copied, maxLength)) {
            return Replaced::too_long;
        }
        copied = slots[1];
        from = slots[1];
        lastWasEmpty = slots[0] == slots[1];
    }
    // What follows the last match, or the whole text when nothing matched. It is appended before
    // the length is tested, so the limit covers it too.
    replaced.append(text.substr(copied));
    return replaced.size() > maxLength ? Replaced::too_long : Replaced::done;
}

} // namespace NHelper
