#include "text/StyleTags.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "script/Command.h"
#include "script/CommandMgr.h"
#include "text/TextboxState.h"

namespace kmr {

namespace {

struct TagCommand {
    std::vector<std::wstring> tokens;
    // Everything after the blank that ends the command name, for readings with blanks.
    std::wstring raw;
};

NHelper::TokenView View(const std::vector<std::wstring>& tokens) {
    return {tokens.data(), static_cast<int>(tokens.size())};
}

// The leading whole number of a number token: 40.5 reads 40.
std::int32_t IntegerValue(const std::wstring& token) {
    std::size_t at = 0;
    const bool negative = !token.empty() && token[0] == L'-';
    if (!token.empty() && (token[0] == L'-' || token[0] == L'+')) at = 1;
    std::int64_t value = 0;
    for (; at < token.size() && token[at] >= L'0' && token[at] <= L'9'; ++at) {
        value = std::min<std::int64_t>(value * 10 + (token[at] - L'0'), std::numeric_limits<std::int32_t>::max());
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t IntegerOrZero(const std::vector<std::wstring>& tokens, int index) {
    return NHelper::CheckTokensAreNumbers(View(tokens), {index}) ? IntegerValue(tokens[static_cast<std::size_t>(index)])
                                                                 : 0;
}

// The script command of that name, which a complete system always has.
const NCommand* ScriptCommand(const wchar_t* name) {
    const NCommand* command = FindRegisteredCommand(name);
    if (!command) ReportFailedCheck("iter != cmdMap.end()", __FILE__, __LINE__, "apply_style_string", name);
    return command;
}

bool Accepts(const NCommand* command, const std::vector<std::wstring>& tokens) {
    return command && command->checkCommandMatch(tokens);
}

// A font argument of a tag: unquoted, under "Fonts/". Null (with "failed to load
// font:'<path>'") when the font manager has none there. The text holding the tag had its values
// put in already; expanding the name here would evaluate a value that holds braces.
std::shared_ptr<Font> LoadTagFont(const std::wstring& token, NFilepath& path) {
    path = MakeExpandedScriptFilepath(L"Fonts/", token);
    std::shared_ptr<Font> font =
        CFontMgr::Exists() ? CFontMgr::GetInstance().GetResource(path, StreamLifetime::temporary) : nullptr;
    if (!font) KMR_LOG_ERROR(L"failed to load font:'{}'", path.GetFilepath());
    return font;
}

std::wstring TrimEnd(std::wstring text) {
    while (!text.empty() && (NHelper::IsBlankChar(text.back()) || text.back() == L'\r')) text.pop_back();
    return text;
}

// Splits a tag body into its commands, in text order. The first command of a name wins; a
// repeat is dropped whole, so the command after it still stands on its own. False for a
// malformed body.
bool SplitTagBody(const std::wstring& body, std::vector<TagCommand>& commands) {
    std::unordered_set<std::wstring> names;
    TagCommand current;
    current.tokens.emplace_back();
    const auto store = [&] {
        if (names.insert(current.tokens.front()).second) commands.push_back(std::move(current));
        current = {};
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        const wchar_t c = body[i];
        if (current.tokens.size() >= 2) current.raw.push_back(c);
        if (c == L'|') {
            if (i == 0 || !NHelper::IsBlankChar(body[i - 1]) || current.tokens.size() < 2) return false;
            current.raw.pop_back();
            store();
        } else if (!NHelper::IsBlankChar(c)) {
            // A command begins only after the blank that follows "|".
            if (current.tokens.empty()) return false;
            current.tokens.back().push_back(c);
        } else if (current.tokens.empty() || !current.tokens.back().empty()) {
            current.tokens.emplace_back();
        }
    }
    if (current.tokens.size() < 2) return false;
    store();
    return true;
}

class TagCommandApplier {
public:
    TagCommandApplier(CFaceBuffer& style, std::vector<RubyInfo>& out_rubyinfo)
        : _style(style), _out_rubyinfo(out_rubyinfo) {}

    // False when the command's argument is bad; a command that is none of ours is ignored.
    bool Apply(TagCommand& command) {
        std::vector<std::wstring>& tokens = command.tokens;
        const NCommand* text_size = ScriptCommand(L"textSize");
        if (!text_size) return false;
        if (Accepts(text_size, tokens)) return ApplySize(tokens);
        const NCommand* text_colour = ScriptCommand(L"textColour");
        if (!text_colour) return false;
        if (Accepts(text_colour, tokens)) return ApplyColour(tokens);
        if (Accepts(ScriptCommand(L"textShadow"), tokens)) return ApplyShadow(tokens);
        const NCommand* text_font = ScriptCommand(L"textFont");
        if (Accepts(text_font, tokens)) return ApplyFont(tokens);
        if (tokens[0] == L"ruby") {
            const std::wstring reading = TrimEnd(command.raw);
            if (!reading.empty()) Record().ruby = reading;
            return true;
        }
        if (tokens[0] == L"rubyAt") {
            if (!NHelper::CheckTokensAreNumbers(View(tokens), {1})) return false;
            Record().absolute_offset = IntegerValue(tokens[1]);
            return true;
        }
        if (tokens[0] == L"rubyFont") {
            tokens[0] = L"textFont";
            if (!Accepts(text_font, tokens)) return true;
            NFilepath path;
            if (!LoadTagFont(tokens[1], path)) return false;
            // The ruby textbox loads it when it is made.
            Record().custom_font = path.GetFilepath();
            return true;
        }
        return true;
    }

private:
    bool ApplySize(const std::vector<std::wstring>& tokens) {
        if (!NHelper::CheckTokensAreNumbers(View(tokens), {1})) return false;
        _style.setFontSize(IntegerValue(tokens[1]));
        return true;
    }

    bool ApplyColour(const std::vector<std::wstring>& tokens) {
        const NHelper::ColourArg colour = NHelper::GetColourArg(View(tokens), 1);
        if (colour.missing) return false;
        _style.setFillColor({colour.colour, 1.0f, kColourWhite});
        return true;
    }

    bool ApplyShadow(const std::vector<std::wstring>& tokens) {
        if (!NHelper::CheckTokensAreNumbers(View(tokens), {1})) return false;
        const NHelper::ColourArg colour = NHelper::GetColourArg(View(tokens), 3);
        if (IntegerValue(tokens[1]) != 0 && colour.missing) return false;
        // The offsets follow the colour; written as components it takes four places, alpha or not.
        const int offset_at = colour.hashForm ? 4 : 7;
        _style.setOutlineThickness(static_cast<float>(IntegerOrZero(tokens, 2)));
        _style.setShadowOffset({IntegerOrZero(tokens, offset_at), IntegerOrZero(tokens, offset_at + 1)});
        _style.setOutlineColor(colour.missing ? kColourWhite : colour.colour);
        return true;
    }

    bool ApplyFont(const std::vector<std::wstring>& tokens) {
        NFilepath path;
        std::shared_ptr<Font> font = LoadTagFont(tokens[1], path);
        if (!font) return false;
        _style.setFont(std::move(font));
        return true;
    }

    // The ruby commands of one body share the record the first of them adds.
    RubyInfo& Record() {
        if (!_added_record) {
            _out_rubyinfo.emplace_back();
            _added_record = true;
        }
        return _out_rubyinfo.back();
    }

    CFaceBuffer& _style;
    std::vector<RubyInfo>& _out_rubyinfo;
    bool _added_record = false;
};

int BadTag(const std::wstring& text) {
    KMR_LOG_ERROR(L"bad format text: '{}'", text);
    return kStyleParseFailed;
}

} // namespace

bool apply_style_string(const std::wstring& body, CFaceBuffer& style, std::vector<RubyInfo>& out_rubyinfo) {
    if (body.empty()) return true;
    std::vector<TagCommand> commands;
    if (!SplitTagBody(body, commands)) return false;
    TagCommandApplier applier(style, out_rubyinfo);
    for (TagCommand& command : commands) {
        if (!applier.Apply(command)) return false;
    }
    return true;
}

int potential_style_parse(sTextbox& state, const std::wstring& text, bool disabled, std::int32_t idx,
                          std::int32_t len, const CFaceBuffer& defaultFace, bool& in_tag, bool& in_close,
                          std::wstring& tagText, std::optional<CFaceBuffer>& spanStyle,
                          std::vector<RubyInfo>& out_rubyinfo) {
    if (disabled) return kStyleParseText;
    const auto at = [&](std::int32_t i) { return text[static_cast<std::size_t>(i)]; };
    if (idx >= 1 && at(idx - 1) == L'\\') return kStyleParseText;
    const wchar_t c = at(idx);
    const bool has_next = idx + 1 < len;

    if (c == L'<') {
        if (has_next && at(idx + 1) != L'/') {
            if (in_tag || spanStyle) return BadTag(text);
            in_tag = true;
            in_close = false;
            spanStyle = defaultFace;
            return kStyleParseTag;
        }
        // A "<" that ends the text begins nothing: it is shown rather than lost.
        if (!has_next && !in_tag && !in_close) return kStyleParseText;
        if (in_close) return BadTag(text);
        in_tag = false;
        in_close = true;
        return kStyleParseTag;
    }

    if (c == L'>' && idx >= 2 && at(idx - 1) == L'/') {
        if (!in_tag && !in_close) return BadTag(text);
        spanStyle.reset();
        in_tag = false;
        in_close = false;
        if (!out_rubyinfo.empty() && out_rubyinfo.back().end_idx == -1) {
            RubyInfo& ruby = out_rubyinfo.back();
            if (ruby.start_idx == -1) {
                KMR_CHECK(out_rubyinfo.back().start_idx != -1);
                return kStyleParseFailed;
            }
            ruby.end_idx = static_cast<std::int32_t>(state.text.size()) - 1;
            const auto start = static_cast<std::size_t>(ruby.start_idx);
            ruby.word = start < state.text.size()
                            ? state.text.substr(start, static_cast<std::size_t>(std::max(0, ruby.end_idx - ruby.start_idx + 1)))
                            : std::wstring();
        }
        tagText.clear();
        return kStyleParseTag;
    }

    if (c == L'>') {
        if (!in_tag || !spanStyle) return BadTag(text);
        in_tag = false;
        if (!apply_style_string(tagText, *spanStyle, out_rubyinfo)) return BadTag(text);
        if (!out_rubyinfo.empty() && out_rubyinfo.back().start_idx == -1) {
            out_rubyinfo.back().start_idx = static_cast<std::int32_t>(state.text.size());
        }
        tagText.clear();
        return kStyleParseTag;
    }

    if (in_tag) {
        // The "/" of a "/>" that ends the tag is not part of its body.
        if (!(c == L'/' && has_next && at(idx + 1) == L'>')) tagText.push_back(c);
        return kStyleParseTag;
    }
    return in_close ? kStyleParseTag : kStyleParseText;
}

} // namespace kmr
