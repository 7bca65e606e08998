#include "script/LuaPatterns.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include <lua.hpp>

namespace kmr::lua_patterns {
namespace {

// Lua raises its errors with longjmp: nothing below may own a resource that needs a destructor.

constexpr char kEscape = '%';
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr std::ptrdiff_t kCaptureOpen = -1;
constexpr std::ptrdiff_t kCapturePosition = -2;
// Recursion of one match, as in Lua's library: a deeper pattern fails as "too complex" instead
// of overflowing the C stack.
constexpr int kMaxMatchDepth = 200;
// Captures in one pattern, as in Lua's library.
constexpr int kMaxCaptures = 32;
// Steps gathered before they are charged: keeps the count cheap per step while a runaway match
// still stops within a few thousand steps of its budget.
constexpr unsigned long long kStepsPerCharge = 4096;
// Bytes that memchr or memcmp go through count as one step each this many.
constexpr std::size_t kBytesPerStep = 16;

struct Capture {
    const char* start;
    std::ptrdiff_t length;  // or kCaptureOpen, kCapturePosition
};

struct Matcher {
    lua_State* L;
    const char* subject;
    const char* subjectEnd;
    const char* patternEnd;
    int depthLeft;
    int level;  // captures started, finished or not
    unsigned long long steps;  // not charged yet
    Capture captures[kMaxCaptures];
};

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

void Prepare(Matcher& m, lua_State* L, const char* s, std::size_t ls, const char* p, std::size_t lp) {
    m.L = L;
    m.subject = s;
    m.subjectEnd = s + ls;
    m.patternEnd = p + lp;
    m.depthLeft = kMaxMatchDepth;
    m.level = 0;
    m.steps = 0;
}

void Restart(Matcher& m) {
    m.level = 0;
    m.depthLeft = kMaxMatchDepth;
}

void Settle(Matcher& m) {
    if (m.steps == 0) return;
    const unsigned long long steps = m.steps;
    m.steps = 0;
    ChargePatternWork(m.L, steps);
}

void Spend(Matcher& m, unsigned long long steps) {
    m.steps += steps;
    if (m.steps >= kStepsPerCharge) Settle(m);
}

void Step(Matcher& m) { Spend(m, 1); }

const char* ClassEnd(Matcher& m, const char* p) {
    const char first = *p++;
    if (first == kEscape) {
        if (p == m.patternEnd) luaL_error(m.L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (first != '[') return p;
    if (*p == '^') ++p;
    // The first character of a set is taken as is, so "[]]" is the set of ']'.
    do {
        if (p == m.patternEnd) luaL_error(m.L, "malformed pattern (missing ']')");
        if (*p++ == kEscape && p < m.patternEnd) ++p;
    } while (*p != ']');
    return p + 1;
}

bool InClass(int c, int cl) {
    int in = 0;
    switch (std::tolower(cl)) {
    case 'a': in = std::isalpha(c); break;
    case 'c': in = std::iscntrl(c); break;
    case 'd': in = std::isdigit(c); break;
    case 'g': in = std::isgraph(c); break;
    case 'l': in = std::islower(c); break;
    case 'p': in = std::ispunct(c); break;
    case 's': in = std::isspace(c); break;
    case 'u': in = std::isupper(c); break;
    case 'w': in = std::isalnum(c); break;
    case 'x': in = std::isxdigit(c); break;
    case 'z': in = c == 0; break;
    default: return cl == c;
    }
    return std::islower(cl) ? in != 0 : in == 0;
}

// `p` at the set's '[', `last` at its closing ']'.
bool InSet(int c, const char* p, const char* last) {
    bool matched = true;
    if (p[1] == '^') {
        matched = false;
        ++p;
    }
    while (++p < last) {
        if (*p == kEscape) {
            ++p;
            if (InClass(c, Byte(*p))) return matched;
        } else if (p[1] == '-' && p + 2 < last) {
            p += 2;
            if (Byte(p[-2]) <= c && c <= Byte(*p)) return matched;
        } else if (Byte(*p) == c) {
            return matched;
        }
    }
    return !matched;
}

bool MatchesOne(const Matcher& m, const char* s, const char* p, const char* ep) {
    if (s >= m.subjectEnd) return false;
    const int c = Byte(*s);
    switch (*p) {
    case '.': return true;
    case kEscape: return InClass(c, Byte(p[1]));
    case '[': return InSet(c, p, ep - 1);
    default: return Byte(*p) == c;
    }
}

const char* Match(Matcher& m, const char* s, const char* p);

const char* MatchBalanced(Matcher& m, const char* s, const char* p) {
    if (p >= m.patternEnd - 1) luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
    // Lua strings end in a NUL, so *s is readable at the subject's end.
    if (*s != *p) return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < m.subjectEnd) {
        Step(m);
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* MatchLongest(Matcher& m, const char* s, const char* p, const char* ep) {
    std::ptrdiff_t count = 0;
    while (MatchesOne(m, s + count, p, ep)) {
        Step(m);
        ++count;
    }
    for (; count >= 0; --count) {
        if (const char* end = Match(m, s + count, ep + 1)) return end;
    }
    return nullptr;
}

const char* MatchShortest(Matcher& m, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* end = Match(m, s, ep + 1)) return end;
        if (!MatchesOne(m, s, p, ep)) return nullptr;
        ++s;
    }
}

const char* OpenCapture(Matcher& m, const char* s, const char* p, std::ptrdiff_t kind) {
    if (m.level >= kMaxCaptures) luaL_error(m.L, "too many captures");
    m.captures[m.level] = {s, kind};
    ++m.level;
    const char* end = Match(m, s, p);
    if (!end) --m.level;
    return end;
}

const char* CloseCapture(Matcher& m, const char* s, const char* p) {
    int open = m.level - 1;
    while (open >= 0 && m.captures[open].length != kCaptureOpen) --open;
    if (open < 0) luaL_error(m.L, "invalid pattern capture");
    m.captures[open].length = s - m.captures[open].start;
    const char* end = Match(m, s, p);
    if (!end) m.captures[open].length = kCaptureOpen;
    return end;
}

// A back reference "%1" to "%9".
const char* MatchBackReference(Matcher& m, const char* s, int digit) {
    const int index = digit - '1';
    if (index < 0 || index >= m.level || m.captures[index].length == kCaptureOpen) {
        luaL_error(m.L, "invalid capture index %%%d", index + 1);
    }
    const Capture& capture = m.captures[index];
    // A position capture's negative length, taken as unsized, never fits.
    const auto length = static_cast<std::size_t>(capture.length);
    if (static_cast<std::size_t>(m.subjectEnd - s) < length) return nullptr;
    Spend(m, length / kBytesPerStep);
    return std::memcmp(capture.start, s, length) == 0 ? s + length : nullptr;
}

// The end of a match of the pattern from `p` at `s`, or null. Each pattern item tried counts as
// a step, and so does each character a repetition or a balance runs over: the backtracking of a
// repetition tries the rest of the pattern once per step back, so it is charged there.
const char* Match(Matcher& m, const char* s, const char* p) {
    if (m.depthLeft-- == 0) luaL_error(m.L, "pattern too complex");
    while (p != m.patternEnd) {
        Step(m);
        if (*p == '(') {
            s = p[1] == ')' ? OpenCapture(m, s, p + 2, kCapturePosition) : OpenCapture(m, s, p + 1, kCaptureOpen);
            break;
        }
        if (*p == ')') {
            s = CloseCapture(m, s, p + 1);
            break;
        }
        if (*p == '$' && p + 1 == m.patternEnd) {
            if (s != m.subjectEnd) s = nullptr;
            break;
        }
        if (*p == kEscape && p[1] == 'b') {
            s = MatchBalanced(m, s, p + 2);
            if (!s) break;
            p += 4;
            continue;
        }
        if (*p == kEscape && p[1] == 'f') {
            p += 2;
            if (*p != '[') luaL_error(m.L, "missing '[' after '%%f' in pattern");
            const char* next = ClassEnd(m, p);
            const int before = s == m.subject ? 0 : Byte(s[-1]);
            if (!InSet(before, p, next - 1) && InSet(Byte(*s), p, next - 1)) {
                p = next;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*p == kEscape && std::isdigit(Byte(p[1]))) {
            s = MatchBackReference(m, s, Byte(p[1]));
            if (!s) break;
            p += 2;
            continue;
        }
        // One character class and its optional repetition mark.
        const char* ep = ClassEnd(m, p);
        const char mark = *ep;
        if (!MatchesOne(m, s, p, ep)) {
            if (mark == '*' || mark == '?' || mark == '-') {
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (mark == '?') {
            if (const char* end = Match(m, s + 1, ep + 1)) {
                s = end;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (mark == '+' || mark == '*') {
            s = MatchLongest(m, mark == '+' ? s + 1 : s, p, ep);
            break;
        }
        if (mark == '-') {
            s = MatchShortest(m, s, p, ep);
            break;
        }
        ++s;
        p = ep;
    }
    ++m.depthLeft;
    return s;
}

// Capture `i` of a match from `s` to `e`; with no captures, capture 0 is the whole match.
void PushCapture(Matcher& m, int i, const char* s, const char* e) {
    if (i >= m.level) {
        if (i != 0) luaL_error(m.L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(m.L, s, static_cast<std::size_t>(e - s));
        return;
    }
    const Capture& capture = m.captures[i];
    if (capture.length == kCaptureOpen) luaL_error(m.L, "unfinished capture");
    if (capture.length == kCapturePosition) {
        lua_pushinteger(m.L, static_cast<lua_Integer>(capture.start - m.subject) + 1);
    } else {
        lua_pushlstring(m.L, capture.start, static_cast<std::size_t>(capture.length));
    }
}

// `s` null: the captures only, none when there are none (what find adds to its positions).
int PushCaptures(Matcher& m, const char* s, const char* e) {
    const int count = (m.level == 0 && s) ? 1 : m.level;
    luaL_checkstack(m.L, count, "too many captures");
    for (int i = 0; i < count; ++i) PushCapture(m, i, s, e);
    return count;
}

bool IsPlain(const char* p, std::size_t lp) {
    for (std::size_t i = 0; i < lp; ++i) {
        if (p[i] != '\0' && std::strchr(kSpecials, p[i])) return false;
    }
    return true;
}

const char* FindPlain(Matcher& m, const char* s, std::size_t ls, const char* p, std::size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const char* const lastStart = s + (ls - lp);
    const char* at = s;
    while (at <= lastStart) {
        const std::size_t span = static_cast<std::size_t>(lastStart - at) + 1;
        const auto* hit = static_cast<const char*>(std::memchr(at, Byte(*p), span));
        if (!hit) {
            Spend(m, span / kBytesPerStep);
            return nullptr;
        }
        Spend(m, (static_cast<std::size_t>(hit - at) + lp) / kBytesPerStep + 1);
        if (std::memcmp(hit + 1, p + 1, lp - 1) == 0) return hit;
        at = hit + 1;
    }
    return nullptr;
}

// A position as given to find and match: negative counts from the end.
lua_Integer StartPosition(lua_Integer position, std::size_t length) {
    if (position >= 0) return position;
    if (0u - static_cast<std::size_t>(position) > length) return 0;
    return static_cast<lua_Integer>(length) + position + 1;
}

int FindOrMatch(lua_State* L, bool find) {
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    lua_Integer init = StartPosition(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) {
        init = 1;
    } else if (init > static_cast<lua_Integer>(ls) + 1) {
        lua_pushnil(L);
        return 1;
    }
    Matcher m;
    Prepare(m, L, s, ls, p, lp);
    const char* at = s + init - 1;
    if (find && (lua_toboolean(L, 4) || IsPlain(p, lp))) {
        const char* hit = FindPlain(m, at, ls - static_cast<std::size_t>(init) + 1, p, lp);
        Settle(m);
        if (hit) {
            lua_pushinteger(L, static_cast<lua_Integer>(hit - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(hit - s + static_cast<std::ptrdiff_t>(lp)));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    // The pattern's end stays where it is without the anchor.
    const bool anchored = *p == '^';
    const char* pattern = anchored ? p + 1 : p;
    do {
        Restart(m);
        if (const char* end = Match(m, at, pattern)) {
            Settle(m);
            if (!find) return PushCaptures(m, at, end);
            lua_pushinteger(L, static_cast<lua_Integer>(at - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(end - s));
            return PushCaptures(m, nullptr, nullptr) + 2;
        }
    } while (at++ < m.subjectEnd && !anchored);
    Settle(m);
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }

int MatchFirst(lua_State* L) { return FindOrMatch(L, false); }

struct Iteration {
    const char* at;
    const char* pattern;
    const char* lastEnd;
    Matcher m;
};

// Upvalues: the subject and the pattern (kept alive), the iteration.
int NextMatch(lua_State* L) {
    auto* it = static_cast<Iteration*>(lua_touserdata(L, lua_upvalueindex(3)));
    // The loop may be driven from another coroutine than the one that made it.
    it->m.L = L;
    for (const char* at = it->at; at <= it->m.subjectEnd; ++at) {
        Restart(it->m);
        const char* end = Match(it->m, at, it->pattern);
        if (end && end != it->lastEnd) {
            it->at = it->lastEnd = end;
            Settle(it->m);
            return PushCaptures(it->m, at, end);
        }
    }
    Settle(it->m);
    return 0;
}

int MatchEach(lua_State* L) {
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    lua_settop(L, 2);
    auto* it = static_cast<Iteration*>(lua_newuserdata(L, sizeof(Iteration)));
    Prepare(it->m, L, s, ls, p, lp);
    it->at = s;
    it->pattern = p;
    it->lastEnd = nullptr;
    lua_pushcclosure(L, &NextMatch, 3);
    return 1;
}

void AddReplacementText(Matcher& m, luaL_Buffer& b, const char* s, const char* e) {
    lua_State* L = m.L;
    std::size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    Spend(m, length / kBytesPerStep);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != kEscape) {
            luaL_addchar(&b, text[i]);
            continue;
        }
        // A '%' at the end reads the string's closing NUL and is refused below.
        ++i;
        const char c = text[i];
        if (!std::isdigit(Byte(c))) {
            if (c != kEscape) luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
            luaL_addchar(&b, c);
        } else if (c == '0') {
            luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
        } else {
            PushCapture(m, c - '1', s, e);
            // A position capture is a number.
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(&b);
        }
    }
}

void AddReplacement(Matcher& m, luaL_Buffer& b, const char* s, const char* e, int kind) {
    lua_State* L = m.L;
    if (kind == LUA_TFUNCTION) {
        // Charged now: the function runs Lua, which counts on its own.
        Settle(m);
        lua_pushvalue(L, 3);
        const int count = PushCaptures(m, s, e);
        lua_call(L, count, 1);
    } else if (kind == LUA_TTABLE) {
        PushCapture(m, 0, s, e);
        lua_gettable(L, 3);
    } else {
        AddReplacementText(m, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&b);
}

int Substitute(lua_State* L) {
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int kind = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(ls) + 1);
    luaL_argcheck(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchored = *p == '^';
    if (anchored) {
        ++p;
        --lp;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Matcher m;
    Prepare(m, L, src, ls, p, lp);
    const char* lastEnd = nullptr;
    lua_Integer count = 0;
    while (count < most) {
        Restart(m);
        const char* end = Match(m, src, p);
        if (end && end != lastEnd) {
            ++count;
            AddReplacement(m, b, src, end, kind);
            src = lastEnd = end;
        } else if (src < m.subjectEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchored) break;
    }
    Settle(m);
    luaL_addlstring(&b, src, static_cast<std::size_t>(m.subjectEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, count);
    return 2;
}

} // namespace
} // namespace kmr::lua_patterns

namespace kmr {

void OpenChargedPatternFunctions(lua_State* L) {
    const luaL_Reg functions[] = {
        {"find", &lua_patterns::Find},
        {"match", &lua_patterns::MatchFirst},
        {"gmatch", &lua_patterns::MatchEach},
        {"gsub", &lua_patterns::Substitute},
        {nullptr, nullptr},
    };
    lua_getglobal(L, LUA_STRLIBNAME);
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}

} // namespace kmr
