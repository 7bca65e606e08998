// Dialogue lines ("..." and -"..."), free text objects (text, text0) and textboxes (textbox,
// textbox0, textboxSkin, useTextbox).

#include "commands/CmdHandlerText.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/Image.h"
#include "text/BacklogLink.h"
#include "render/Font.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/Parser.h"
#include "script/ScriptMacro.h"
#include "script/RenderableOptions.h"
#include "state/CopyOnWrite.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "text/Textbox.h"
#include "vars/VarParserMgr.h"
#include "foundation/RunMode.h"

namespace kmr::NCommands {

namespace {

// One callable for the whole process, built on first use, so SetRollbackPointAdder can run however
// early it is called. It is returned by reference because the setter assigns through it; a later
// call replaces the earlier adder.
RollbackPointAdder& RollbackAdder() {
    static RollbackPointAdder adder;
    return adder;
}

void AddRollbackPointIfAsked() {
    // Reads the save settings without asking whether a system state exists, so callers must have
    // one. Without a registered adder the request is dropped quietly.
    if (CoreHelper::SaveVars().rollbackPointAutoAddMethod.getCurVal(true) != RollbackPointAutoAdd::on_auto_wait) return;
    if (RollbackAdder()) RollbackAdder()();
}

// The parser stops after this line until the reader goes on.
void StopParser(Parser* parser) {
    // A null parser is allowed. There is then nothing to stop, but the rollback point is still
    // added when the settings ask for it.
    if (parser) parser->setParserState(ParserState::PARSE_FIN);
    AddRollbackPointIfAsked();
}

// Only spaces and tabs count as blanks. "abc \t" becomes "abc", and a text of nothing but blanks
// becomes empty, which is how Handle_line recognises a blank line.
std::wstring TrimEndBlanks(const std::wstring& text) {
    const std::size_t end = text.find_last_not_of(L" \t");
    return end == std::wstring::npos ? std::wstring() : text.substr(0, end + 1);
}

// Records a shown text in the backlog when one exists; in text capture (run mode 4) without a
// backlog the application collects it instead. False when the backlog refused the text.
bool RecordShownText(const std::wstring& text, bool newLine, bool toBacklog) {
    const std::shared_ptr<NObj>& backlog = CoreHelper::Entities().pBacklog;
    // A link without a PushNewLine function counts as success, so a backlog that nobody serves
    // does not make every line of dialogue fail.
    if (toBacklog && backlog) {
        const BacklogLink& link = GetBacklogLink();
        return !link.PushNewLine || link.PushNewLine(*backlog, text, newLine);
    }
    // Also reached when toBacklog is false, even if a backlog exists: text that a command keeps
    // out of the backlog is still collected during text capture.
    if (CoreHelper::CoreVars().runMode == kTextCapture) CoreHelper::App().AppendCollectedText(text, newLine);
    return true;
}

// An empty name stands for the textbox currently in use. A given name is looked up without falling
// back to that one. The casts turn an object of another class into null, so the caller has a
// single case to check.
std::shared_ptr<NTextbox> FindTextbox(const std::wstring& name) {
    if (name.empty()) return std::dynamic_pointer_cast<NTextbox>(CoreHelper::SysVars().GetTextbox());
    return std::dynamic_pointer_cast<NTextbox>(
        getObjWithNameInTypes(name, NTypeSet{NType::textbox, NType::text}, true).first);
}

// Shared by text and textbox so that both kinds start with the same shadow.
void SetDefaultShadow(sTextbox& state) { state.SetTextShadow(1, 2, {0, 0}, CoreMath::Colour(0.0f, 0.0f, 0.0f, 255.0f)); }

} // namespace

void SetRollbackPointAdder(RollbackPointAdder adder) { RollbackAdder() = std::move(adder); }

// An empty result means the caller may go on; a value must be returned at once as the result of
// the line. Both callers ask before they create their object, so a line that ends here leaves
// nothing half made behind. Parse types other than 0 skip the fetch.
std::optional<CommandResult> PrefetchFont(std::int32_t parseType, const std::wstring& fontName) {
    if (parseType != 0) return std::nullopt;
    const NFilepath path = MakeExpandedScriptFilepath(L"Fonts/", fontName);
    if (std::optional<std::int32_t> wait = TriggerFetchResource(std::vector<NFilepath>{path}, kCacheDefault,
                                                                 kLocationData)) {
        // The fetch reports a plain integer, and the cast relies on it being one of the
        // CommandResult values. Renumbering that enum affects this line.
        return static_cast<CommandResult>(*wait);
    }
    return std::nullopt;
}

namespace {

// Every "{{...}}" of a script's dialogue text replaced by its value in one pass, wherever the
// writer's own quotation marks fall; a quote counts only inside an expression, so that "}}" in
// a string literal does not end it. A value is never scanned again: text a player typed that
// holds braces or quotes is shown as it is.
std::wstring ExpandDialogueValues(const std::wstring& text) {
    if (!CVarParserMgr::Exists() || text.find(L"{{") == std::wstring::npos) return text;
    CVarParserMgr& vars = CVarParserMgr::GetInstance();
    std::wstring out;
    std::size_t done = 0;
    // `done` is the first character of the source not yet copied. In "Hi {{a}}, {{b}}" the first
    // round appends "Hi " and the value of a, and moves `done` to the comma; the next does the
    // same for b. The search runs over `text` and not over `out`, so if the value of a is itself
    // "{{b}}", it is shown as those characters.
    while (true) {
        const std::size_t open = text.find(L"{{", done);
        if (open == std::wstring::npos) {
            out.append(text, done);
            break;
        }
        out.append(text, done, open - done);
        std::size_t close = std::wstring::npos;
        bool inQuotes = false;
        // Looks for the end of one expression. In {{ "}}" }} the first pair of braces lies between
        // quotation marks and is passed over, and the second pair ends it. A quotation mark after
        // a backslash does not open or close a literal. The bound leaves room to read the
        // character after i.
        for (std::size_t i = open + 2; i + 1 < text.size(); ++i) {
            if (text[i] == L'"' && text[i - 1] != L'\\') {
                inQuotes = !inQuotes;
            } else if (!inQuotes && text[i] == L'}' && text[i + 1] == L'}') {
                close = i;
                break;
            }
        }
        if (close == std::wstring::npos) {
            // Kept as written; the expansion reports the unclosed braces.
            out += vars.ExpandBrackets(text.substr(open), true);
            break;
        }
        // The piece handed over includes both pairs of braces: for "{{a}}" at position 0, close is
        // 3 and the length is 3 + 2 - 0 = 5.
        out += vars.ExpandBrackets(text.substr(open, close + 2 - open), true);
        done = close + 2;
    }
    return out;
}

// The escapes and string macros of a text whose values are in already.
ProcessedLineText ProcessExpandedLineText(std::wstring expanded) {
    ProcessedLineText result;
    // Carriage returns go before the escapes are read, so a Windows line end inside a value leaves
    // a single line feed.
    std::erase(expanded, L'\r');

    std::wstring& out = result.text;
    out.reserve(expanded.size());
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const wchar_t c = expanded[i];
        if (c != L'\\') {
            out.push_back(c);
            continue;
        }
        // A single backslash at the very end has nothing to escape and is dropped: "abc\" gives
        // "abc".
        if (i + 1 >= expanded.size()) break;
        const wchar_t next = expanded[++i];
        // \c and \w only set flags for Handle_line and leave no character behind. "Hi\nyou\c"
        // becomes "Hi", a line feed and "you", with noAutoWait set. An unknown escape disappears
        // together with its letter, so "a\qb" gives "ab".
        switch (next) {
        case L'c': result.noAutoWait = true; break;
        case L'w': result.forceWait = true; break;
        case L'n': out.push_back(L'\n'); break;
        // The pair is consumed together, so "\\n" gives a backslash and the letter n and not a
        // line feed.
        case L'\\': out.push_back(L'\\'); break;
        // Leading full stops are line breaks; the escape is the only way to start with one.
        case L'.': out.push_back(L'.'); break;
        // The backslash stays here, unlike in the other escapes, so that the text handed on still
        // marks the bracket as escaped.
        case L'<':
        case L'>':
            out.push_back(L'\\');
            out.push_back(next);
            break;
        default: break;
        }
    }

    const std::shared_ptr<Parser> parser = cmd_common::CurParser();
    // Macros run after values and escapes, so their patterns meet the real line feeds and not the
    // two characters "\n". A macro's result is not searched for escapes again, which means it
    // cannot set the wait flags.
    if (parser && parser->info.using_macros.getCurVal(true) && CoreHelper::SysVars_Exists()) {
        for (const auto& [pattern, macro] : CoreHelper::ScriptVars().StringMacros.getCurVal(true).Get()) {
            // The compiled form is kept in the macro itself, so the cost is paid by the first text
            // that meets it. Each macro works on the result of the one before, so their order in
            // the container can change the outcome.
            if (!macro.compiled.IsValid()) macro.compiled = ScriptMacro::Compile(pattern, macro.result);
            macro.compiled.ApplyTo(out);
        }
    }
    return result;
}

} // namespace

// The route for text commands and table rows. Values go in first and the escapes are read
// afterwards, so a backslash sequence inside a value acts like one written in the script. Dialogue
// lines take ExpandDialogueValues for the first step instead.
ProcessedLineText ProcessLineText(const std::wstring& text) {
    return ProcessExpandedLineText(cmd_common::Expanded(text));
}

// Shows one dialogue line or text table row. It finds the textbox, refuses continuations that
// cannot work, prepares the text or takes the rest of the previous page, sets it, and then records
// just what was added. retry_line means that text is left over: the same line has to come back
// with the same parser, line number and table row to show the next page. An empty textboxName
// means the textbox in use, and newLine false means that the text is appended.
CommandResult Handle_line(const std::wstring& textboxName, const ParseInfo& info, bool newLine,
                          const std::optional<TableTextInfo>& table) {
    SysVars& sys = CoreHelper::SysVars();
    const std::shared_ptr<NTextbox> textbox = FindTextbox(textboxName);
    if (!textbox) {
        KMR_LOG_ERROR(L"no textbox exists with name: '{}'. cannot display line (curUseTextbox: '{}')", textboxName,
                      sys.GetTextboxName());
        return CommandResult::failed;
    }
    const std::wstring name = textbox->GetName();
    {
        sTextbox& state = textbox->GetState(NStateGetMethod::PUSH);
        if (!newLine) {
            if (textbox->GetType() == NType::text) {
                KMR_LOG_ERROR(L"'text' objs cannot continue text. name: '{}'", name);
                return CommandResult::failed;
            }
            // A table row may continue any text, but a plain line may not continue one built from
            // rows: table_text_infos lists the rows behind the shown text, and a plain line has no
            // entry to add.
            if (!state.table_text_infos.empty() && !table) {
                KMR_LOG_ERROR(L"cannot continue a regular scenario line from a textbox using a text table line. "
                              L"name: '{}'",
                              name);
                return CommandResult::failed;
            }
        }
    }

    // Skips the lead-in, which is one character for a new line (the quotation mark) and two for a
    // continuation (a hyphen and the mark). A caller with a table row must supply a line with the
    // same lead-in. A line that holds nothing more gives an empty text.
    const std::size_t prefix = newLine ? 1 : 2;
    std::wstring text = info.line.size() > prefix ? info.line.substr(prefix) : std::wstring();

    const std::shared_ptr<Parser> parser = cmd_common::CurParser();
    // Blank-line handling is for script lines only; an empty table row goes on and is set like any
    // other text.
    if (!table) {
        if (parser) parser->parsing_scenario.getCurValForWrite() = true;
        if (TrimEndBlanks(text).empty()) {
            if (parser && sys.reading.textAutoWait.getCurVal(true) == TextAutoWaitMethod::every_two_lines) {
                const int last = parser->info.last_line_tried_blank_autowait.getCurVal(true);
                if (parser->info.readlineno >= last + 2) StopParser(parser.get());
                parser->info.last_line_tried_blank_autowait.getCurValForWrite() = parser->info.readlineno;
            }
            return CommandResult::success;
        }
    }

    // Each leading full stop becomes a line feed: "..Hi" turns into two line feeds and "Hi". For a
    // text of full stops alone the search finds nothing, and the minimum limits the count to the
    // text's length. This happens before values are expanded, so full stops at the start of a
    // value stay as they are.
    const std::size_t stops = std::min(text.find_first_not_of(L'.'), text.size());
    text = std::wstring(stops, L'\n') + text.substr(stops);

    // The rest of this very line's text, held over from its last page, is shown as it was
    // prepared then: preparing it again would read its shown backslashes as escapes and expand
    // its values twice.
    const TextOverflowSource source{parser ? parser->info.unique_id : -1, parser ? parser->info.readlineno : -1,
                                    table};
    ProcessedLineText processed;
    bool heldOver = false;
    {
        sTextbox& state = textbox->GetState(NStateGetMethod::PUSH);
        // The rest is used only if it came from this same line; a rest left by a different line is
        // ignored here. The text cut from the line above is then dropped. The page counts as a new
        // line even when the script line was a continuation, so it replaces the page before it.
        if (!state.text_overflow_next.empty() && state.text_overflow_source == source) {
            processed.text = std::move(state.text_overflow_next);
            // A moved-from string has no guaranteed content, so it is cleared explicitly.
            // Otherwise the overflow test after SetText could not be relied on.
            state.text_overflow_next.clear();
            state.text_overflow_source.reset();
            newLine = true;
            heldOver = true;
        } else if (!newLine && sys.reading.textAutoNewline.getCurVal(true)) {
            // Added after the leading full stops were counted and before the text is prepared. A
            // held-over page skips this because it replaces the text and does not follow it.
            text.insert(0, 1, L'\n');
        }
    }

    if (!heldOver) {
        // A script's line comes here unexpanded (the line handling leaves dialogue alone); a
        // table row keeps the expansion of the text commands.
        processed = table ? ProcessLineText(text)
                          : ProcessExpandedLineText(ExpandDialogueValues(NHelper::StripQuotes(text)));
    }
    // Kept from before SetText so that the part added by this line can be cut out for the backlog.
    // With nothing shown yet there is nothing to continue, so a continuation is then treated as a
    // new line in the row list and the backlog too.
    const std::wstring previous = textbox->GetState(NStateGetMethod::PUSH).text;
    if (previous.empty()) newLine = true;
    if (!textbox->SetText(processed.text, newLine, true, info.already_read)) return CommandResult::failed;

    sTextbox& state = textbox->GetState(NStateGetMethod::PUSH);
    // Marks the rest with the line it belongs to, which is what the comparison above needs when
    // the line is run again. This is repeated for each page that still leaves something over.
    if (!state.text_overflow_next.empty()) state.text_overflow_source = source;
    if (table) {
        // A new line starts the row list afresh, and a continuation adds its row to it. A plain
        // line empties the list, which is what lets later plain lines continue the text.
        if (newLine) state.table_text_infos.clear();
        state.table_text_infos.push_back(*table);
    } else {
        state.table_text_infos.clear();
    }

    // Taken from the textbox and not from `processed`, which may hold more than this page shows.
    // For a continuation only the addition counts: with "Hello" before and "Hello there" now, "
    // there" is recorded. The prefix test makes sure that cutting by length removes exactly the
    // old text.
    std::wstring backlogText = state.text;
    if (!newLine) {
        if (!state.text.starts_with(previous)) {
            ReportFailedCheck("NHelper::strContainsStrAtStart(newText, prevText)", __FILE__, __LINE__, "Handle_line",
                              NHelper::SafeFormat(L"newText: '{}' prevText: '{}'", state.text, previous));
            return CommandResult::failed;
        }
        backlogText = state.text.substr(previous.size());
    }
    if (!RecordShownText(backlogText, newLine, true)) return CommandResult::failed;

    CoreHelper::App().copyToClipboard(NHelper::WStringToUtf8(processed.text));

    // \c cancels only the automatic wait after a line. \w stops the parser under any setting, and
    // it wins when a text holds both.
    if ((!processed.noAutoWait && sys.reading.textAutoWait.getCurVal(true) == TextAutoWaitMethod::selected_lines) ||
        processed.forceWait) {
        StopParser(parser.get());
    }
    // Looks at the textbox again because SetText may have kept back what did not fit. The parser
    // is stopped directly and not through StopParser, so a page break by itself adds no rollback
    // point. retry_line brings the same line back, and the held-over branch then shows the rest.
    if (sys.reading.textOverflowAutoWait.getCurVal(true) && !textbox->GetState(NStateGetMethod::CURRENT).text_overflow_next.empty()) {
        if (parser) parser->setParserState(ParserState::PARSE_FIN);
        return CommandResult::retry_line;
    }
    return CommandResult::success;
}

CommandResult Execute_textLine(const ParseInfo& info) { return Handle_line(L"", info, true, std::nullopt); }

CommandResult Execute_textLineCont(const ParseInfo& info) { return Handle_line(L"", info, false, std::nullopt); }

// text name x y z font size [line size] [vertical|horizontal] [left|right|middle] [max length]
//      [camera relationship] "text" [inBacklog]
CommandResult Execute_text(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // Token 5 is left out of the number check because it is the font's name.
    if (!NHelper::CheckTokensAreNumbers(view, {2, 3, 4, 6})) return CommandResult::invalid_tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::text);
    if (!lookup.usable) return CommandResult::failed;

    const std::optional<float> x = ToFloat(tokens[2]);
    const std::optional<float> y = ToFloat(tokens[3]);
    const std::optional<float> z = ToFloat(tokens[4]);
    const std::optional<std::int32_t> fontSize = ToWhole(tokens[6]);
    if (!x || !y || !z || !fontSize) return CommandResult::invalid_tokens;
    const auto size = static_cast<std::int32_t>(tokens.size());
    // From here on the tokens are optional and read in a fixed order; index moves only past a
    // token that was recognised. In text a 0 0 0 arial 20 24 vertical 50 "Hi", 24 is the line size
    // and 50 the maximum length. A single number after the font size is taken as the line size, so
    // a length limit without a direction or alignment word needs both numbers.
    std::int32_t index = 7;
    std::int32_t lineSize = *fontSize;
    if (index < size && NHelper::IsNumberString(tokens[index])) {
        const std::optional<std::int32_t> value = ToWhole(tokens[index]);
        if (!value) return CommandResult::invalid_tokens;
        lineSize = *value;
        ++index;
    }
    if (lineSize <= 0 || *fontSize <= 0) return CommandResult::failed;

    bool vertical = false;
    if (index < size && (IsKeyword(tokens[index], L"vertical") || IsKeyword(tokens[index], L"horizontal"))) {
        vertical = IsKeyword(tokens[index], L"vertical");
        ++index;
    }
    std::wstring anchor;
    for (const wchar_t* word : {L"left", L"right", L"middle"}) {
        if (index < size && IsKeyword(tokens[index], word)) {
            anchor = word;
            ++index;
            break;
        }
    }
    // -1 means no limit, and a negative number in the script has the same effect. 0 is a real
    // limit and leaves the text empty.
    std::int32_t maxLength = -1;
    if (index < size && NHelper::IsNumberString(tokens[index])) {
        const std::optional<std::int32_t> value = ToWhole(tokens[index]);
        if (!value) return CommandResult::invalid_tokens;
        maxLength = *value;
        ++index;
    }
    std::int32_t camera = 0;
    if (index < size) {
        const auto [relationship, found] = ParseCameraRelationship(view, index);
        camera = relationship.value_or(0);
        if (found) ++index;
    }
    // A token must be left for the text, but one without quotation marks gives an empty text and
    // not an error. The length limit is applied after values and escapes, so it counts the
    // characters that result from them.
    if (index >= size) return CommandResult::invalid_tokens;
    std::wstring text;
    if (NHelper::CheckTokensAreQuoted(view, {index})) {
        text = ProcessLineText(NHelper::StripQuotes(tokens[index])).text;
        if (maxLength >= 0 && static_cast<std::size_t>(maxLength) < text.size()) text.resize(static_cast<std::size_t>(maxLength));
    }
    const bool inBacklog = index + 1 < size && IsKeyword(tokens[index + 1], L"inBacklog");

    const std::wstring fontName = cmd_common::Expanded(tokens[5]);
    if (const auto fetch = PrefetchFont(info.parse_type, fontName)) return *fetch;

    // The old object of this name is handed over for replacement only by ReplaceAndAdd at the end,
    // so the failures in between leave it alone.
    const auto created = kmr::MakePooled<NTextbox>(NType::text, name, -1, -1);
    {
        sTextbox& state = created->GetState(NStateGetMethod::PUSH);
        if (!state.loadFontFromExpandedFile(fontName)) return CommandResult::failed_assume_handled;
        // The font has to be loaded first: whether vertical text is possible is a property of the
        // font and cannot be judged from the tokens.
        const std::shared_ptr<Font> font = state.default_face.getFont();
        if (!font) {
            ReportFailedCheck("cur_font", __FILE__, __LINE__, "Execute_text", std::string());
            return CommandResult::failed;
        }
        if (vertical && !font->getFontSupportsVertical()) {
            KMR_LOG_ERROR(L"current font:'{}' doesn't support vertical layouts", state.getFontName().GetFilepath());
            return CommandResult::failed_assume_handled;
        }
        state.default_face.setFontSize(*fontSize);
        state.textLineSize = lineSize;
        state.textSpeed = 0;
        state.default_face.setTextStyle(0);
        SetDefaultShadow(state);
        state.textVertical = vertical;
    }
    SetUpNewObject(*created, tokens[0], camera);
    if (!created->SetText(text, true, false, info.already_read)) return CommandResult::failed;
    if (!RecordShownText(text, true, inBacklog)) return CommandResult::failed;

    // Alignment needs the size of the finished text, so the position is set only after SetText and
    // this update, from text_bounds.
    created->UpdateFaceTransforms();
    sTextbox& state = created->GetState(NStateGetMethod::PUSH);
    if (CTransform* transform = state.FindComponent<CTransform>()) {
        CoreMath::Vector2<float> at{*x, *y};
        const float w = state.text_bounds.w;
        const float h = state.text_bounds.h;
        // The given point is the edge or centre that the word names. With x 500, y 300 and bounds
        // of 120 by 40, "right" gives x 380 and "middle" gives 440, 280. For vertical text "right"
        // moves along y instead, to 260. "left" or no word leaves the point as given.
        if (anchor == L"right") {
            at = vertical ? CoreMath::Vector2<float>{at.x(), at.y() - h} : CoreMath::Vector2<float>{at.x() - w, at.y()};
        } else if (anchor == L"middle") {
            at = {at.x() - w * 0.5f, at.y() - h * 0.5f};
        }
        transform->SetPositionXY(at);
        transform->SetZ(*z);
    }
    return ReplaceAndAdd(created, lookup.old);
}

// textbox name x y z width height font size [ignoreOverflow] [camera relationship] ["text"]
CommandResult Execute_textbox(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // Token 7 is the font's name and is therefore skipped by the check.
    if (!NHelper::CheckTokensAreNumbers(view, {2, 3, 4, 5, 6, 8})) return CommandResult::invalid_tokens;
    // The look-up and the new textbox use the same expanded name, so a replacement finds the
    // box it made before.
    const std::wstring name = NewObjectName(tokens);
    // The backlog's own textbox type is searched too, so a script can put its own textbox in that
    // one's place by using its name.
    auto [old, usable] =
        getObjWithExpandedNameInTypes(name, NTypeSet{NType::textbox, NType::sysBacklogTextbox}, true);
    if (!usable) return CommandResult::failed;

    const std::optional<float> x = ToFloat(tokens[2]);
    const std::optional<float> y = ToFloat(tokens[3]);
    const std::optional<float> z = ToFloat(tokens[4]);
    const std::optional<std::int32_t> width = ToWhole(tokens[5]);
    const std::optional<std::int32_t> height = ToWhole(tokens[6]);
    const std::optional<std::int32_t> fontSize = ToWhole(tokens[8]);
    if (!x || !y || !z || !width || !height || !fontSize) return CommandResult::invalid_tokens;
    if (*width < 1 || *height < 1) {
        KMR_LOG_ERROR(L"textbox width and height need to be > 0. width: {}, height: {}", *width, *height);
        return CommandResult::invalid_tokens;
    }
    const std::wstring fontName = cmd_common::Expanded(tokens[7]);
    if (const auto fetch = PrefetchFont(info.parse_type, fontName)) return *fetch;

    const auto created = kmr::MakePooled<NTextbox>(NType::textbox, name, *width, *height);
    const auto size = static_cast<std::int32_t>(tokens.size());
    std::int32_t index = 9;
    // The optional tokens have a fixed order: ignoreOverflow, the camera relationship, then the
    // text. As in Execute_text, one that is absent leaves its token for the next test.
    const bool ignoreOverflow = index < size && IsKeyword(tokens[index], L"ignoreOverflow");
    if (ignoreOverflow) ++index;
    std::int32_t camera = 0;
    if (index < size) {
        const auto [relationship, found] = ParseCameraRelationship(view, index);
        camera = relationship.value_or(0);
        if (found) ++index;
    }
    SetUpNewObject(*created, tokens[0], camera);
    {
        sTextbox& state = created->GetState(NStateGetMethod::PUSH);
        if (ignoreOverflow) state.ignoreOverflow = true;
        if (CTransform* transform = state.FindComponent<CTransform>()) {
            transform->SetPositionXY({*x, *y});
            transform->SetZ(*z);
            transform->SetSize({static_cast<float>(*width), static_cast<float>(*height), 0.0f});
        }
        if (!state.loadFontFromExpandedFile(fontName)) return CommandResult::failed_assume_handled;
        state.default_face.setFontSize(*fontSize);
        SetDefaultShadow(state);
    }
    // Unlike in Execute_text, the text may be missing; the textbox is then added empty, ready for
    // dialogue lines.
    if (index < size && NHelper::CheckTokensAreQuoted(view, {index})) {
        const std::wstring text = ProcessLineText(NHelper::StripQuotes(tokens[index])).text;
        if (!created->SetText(text, true, false, info.already_read)) return CommandResult::failed;
        // With toBacklog false this only feeds the text capture and cannot fail, so the result is
        // not looked at.
        RecordShownText(text, true, false);
    }
    return ReplaceAndAdd(created, old);
}

// textboxSkin [textbox name pattern] image x y [scale x%] [scale y%]
CommandResult Execute_textboxSkin(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const auto size = static_cast<std::int32_t>(tokens.size());
    // The image comes first when the two tokens after it are the position; otherwise a name
    // pattern leads.
    const bool imageFirst = NHelper::CheckTokensAreNumbers(view, {2, 3});
    const std::int32_t imageAt = imageFirst ? 1 : 2;
    if (!NHelper::CheckTokensAreNumbers(view, {imageAt + 1, imageAt + 2})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[static_cast<std::size_t>(imageAt + 1)]);
    const std::optional<float> y = ToFloat(tokens[static_cast<std::size_t>(imageAt + 2)]);
    if (!x || !y) return CommandResult::invalid_tokens;
    CoreMath::Vector2<float> scale{100.0f, 100.0f};
    // Reads at most two percentages and stops at the first token that is not one. The first sets
    // both sides and the second replaces only the height: "50%" gives 50 by 50, "50% 80%" gives 50
    // by 80, and none gives 100 by 100.
    for (std::int32_t i = imageAt + 3, n = 0; i < size && n < 2; ++i, ++n) {
        std::wstring token = tokens[static_cast<std::size_t>(i)];
        if (!token.ends_with(L'%')) break;
        token.pop_back();
        if (!NHelper::IsNumberString(token)) break;
        const std::optional<float> percent = ToFloat(token);
        if (!percent) return CommandResult::invalid_tokens;
        scale = n == 0 ? CoreMath::Vector2<float>{*percent, *percent} : CoreMath::Vector2<float>{scale.x(), *percent};
    }

    std::vector<NObjPtr> targets;
    // Without a pattern the skin goes to the textbox in use. If there is none, the list stays
    // empty and the command succeeds without doing anything.
    if (imageFirst) {
        if (NObjPtr current = CoreHelper::SysVars().GetTextbox()) targets.push_back(std::move(current));
    } else {
        // Expanded there, once: a value holding braces is matched as it is.
        targets = GetTextboxesMatching(tokens[1]);
    }
    const std::wstring image = NHelper::StripQuotes(tokens[static_cast<std::size_t>(imageAt)]);
    for (const NObjPtr& textbox : targets) {
        NState_Abstract& state = textbox->GetAbstractState(NStateGetMethod::PUSH);
        // Each textbox gets a sprite of its own, named after it: "main" gets "main_skin".
        const std::shared_ptr<NObj> skin = NSprite::Create(NType::cg, textbox->GetName() + L"_skin", image);
        if (!skin) return CommandResult::failed_assume_handled;
        NState_Abstract& skinState = skin->GetAbstractState(NStateGetMethod::PUSH);
        if (CTransform* transform = skinState.FindComponent<CTransform>()) {
            transform->SetPositionXY({*x, *y});
            transform->SetZ(-1.0f);
            transform->SetScale({scale.x(), scale.y(), 100.0f});
        }
        const CRenderable* own = state.FindComponent<CRenderable>();
        // The skin takes over the textbox's relationship to the camera; with different ones the
        // two could drift apart when the camera moves.
        if (CRenderable* renderable = skinState.FindComponent<CRenderable>(); renderable && own) {
            renderable->_camera_relationship = own->_camera_relationship;
        }
        CNode* node = state.FindComponent<CNode>();
        if (!node || !node->AddChild(skin)) {
            ReportFailedCheck("textbox_node.AddChild(textbox_skin)", __FILE__, __LINE__, "Execute_textboxSkin",
                              std::string());
            return CommandResult::failed;
        }
    }
    return CommandResult::success;
}

CommandResult Execute_useTextbox(const ParseInfo& info) {
    const std::wstring name = cmd_common::Expanded(info.tokens[1]);
    // An empty name is refused because FindTextbox reads it as the textbox in use, so it could not
    // name one.
    if (name.empty()) {
        KMR_LOG_ERROR(L"[Execute_useTextbox] attempting to set empty name. invalid.");
        return CommandResult::failed;
    }
    const NTypeSet types{NType::textbox, NType::text, NType::sysBacklogTextbox};
    if (!getObjWithExpandedNameInTypes(name, types, true).first) {
        KMR_LOG_ERROR(L"[useTextbox] textbox: '{}' does not exist. ", name);
        return CommandResult::failed;
    }
    KMR_LOG_INFO(L"[ExecuteUseTextbox] assigning textbox:'{}'", name);
    // Only the name is kept, not the object. The textbox can be gone by the time a line is shown,
    // which is why Handle_line checks again.
    CoreHelper::ReadingVars().curUseTextareaName.getCurValForWrite() = name;
    return CommandResult::success;
}

} // namespace kmr::NCommands
