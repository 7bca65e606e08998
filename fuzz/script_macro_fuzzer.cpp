// Feeds macro tables and script lines to macro application. The input is lines of text: each
// line holding a tab defines a line macro (pattern, tab, result), a line starting with "@" and
// holding a tab defines a command macro (word, tab, command line), and every other line is a
// script line run through both kinds of macro. Everything is kept short: a macro table comes
// from the project's own scripts, and a pattern that matches the empty text inserts its result
// between every two characters, so a few chained macros with long results grow a line
// exponentially by design. The same holds for a result that copies the text before or after the
// match ("$`", "$'"): it makes each macro quadratic, so those results are left out. The point is
// the rewriting, not the regex engine on huge inputs; but a script line written "*N*text" stands
// for the text repeated N times (up to kMaxRepeatedLine characters), since long lines once
// overflowed the stack of the regular-expression matcher.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "script/LineText.h"
#include "script/ScriptMacro.h"
#include "vars/ScriptServices.h"

namespace {

constexpr std::size_t kMaxPattern = 16;
constexpr std::size_t kMaxResult = 6;
constexpr std::size_t kMaxLine = 64;
constexpr std::size_t kMaxMacros = 3;
constexpr std::size_t kMaxRepeatedLine = 40'000;

// "*N*text": the text N times; any other line as it is.
std::wstring Unfolded(const std::wstring& line) {
    if (line.size() < 3 || line.front() != L'*') return line;
    const std::size_t star = line.find(L'*', 1);
    if (star == std::wstring::npos || star == 1 || star > 6) return line;
    std::size_t count = 0;
    for (std::size_t i = 1; i < star; ++i) {
        if (line[i] < L'0' || line[i] > L'9') return line;
        count = count * 10 + static_cast<std::size_t>(line[i] - L'0');
    }
    const std::wstring text = line.substr(star + 1);
    if (text.empty() || count > kMaxRepeatedLine / text.size()) return line;
    std::wstring unfolded;
    unfolded.reserve(count * text.size());
    for (std::size_t i = 0; i < count; ++i) unfolded += text;
    return unfolded;
}

class MacroServices : public kmr::ScriptServices {
public:
    std::vector<kmr::ScriptMacro> lineMacros;
    std::map<std::wstring, std::wstring> commandMacros;

    void ForEachLineMacro(const std::function<void(const kmr::ScriptMacro&)>& visit) const override {
        for (const kmr::ScriptMacro& macro : lineMacros) visit(macro);
    }
    const std::wstring* FindCommandMacro(const std::wstring& word) const override {
        auto found = commandMacros.find(word);
        return found == commandMacros.end() ? nullptr : &found->second;
    }
};

bool CopiesSurroundings(const std::wstring& result) {
    return result.find(L"$`") != std::wstring::npos || result.find(L"$'") != std::wstring::npos;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MacroServices services;
    std::vector<std::wstring> scriptLines;
    for (const std::wstring& line : SplitLines(kmr::fuzz::ToWide(data, size))) {
        const std::size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos) {
            if (line.size() <= kMaxLine) scriptLines.push_back(Unfolded(line));
            continue;
        }
        std::wstring left = line.substr(0, tab);
        std::wstring right = line.substr(tab + 1);
        if (left.size() > kMaxPattern) continue;
        if (!left.empty() && left.front() == L'@') {
            if (right.size() > kMaxLine) continue;
            if (services.commandMacros.size() < kMaxMacros) services.commandMacros[left.substr(1)] = right;
        } else if (right.size() <= kMaxResult && !CopiesSurroundings(right) && services.lineMacros.size() < kMaxMacros) {
            services.lineMacros.push_back(kmr::ScriptMacro::Compile(std::move(left), std::move(right)));
        }
    }

    kmr::SetScriptServices(&services);
    for (const std::wstring& line : scriptLines) {
        const std::wstring rewritten = kmr::ApplyMacros(line);
        std::vector<std::wstring> tokens = kmr::SplitTokens(rewritten);
        const std::size_t count = tokens.size();
        const std::vector<std::wstring> replaced = kmr::ApplyCommandMacros(std::move(tokens));
        // A command macro replaces the first word only: the words after it all stay.
        if (count > 0 && replaced.size() + 1 < count) __builtin_trap();
    }
    kmr::SetScriptServices(nullptr);
    return 0;
}
