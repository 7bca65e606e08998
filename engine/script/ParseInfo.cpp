#include "script/ParseInfo.h"

#include "script/LineText.h"
#include "vars/ScriptServices.h"
#include "script/ScriptTextBasics.h"

namespace kmr {

ParseInfo ParseInfo::FromCommandLine(const std::wstring& text) {
    ParseInfo info;
    info.line = script_text::TrimLine(text);
    info.line_non_parsed = info.line;
    // Split the trimmed line: a byte-order mark or a trailing carriage return would otherwise
    // become a token of its own, or stick to the last argument.
    info.tokens = SplitTokens(info.line);
    info.source_parser_unique_id = GetScriptServices().CurParserUniqueId();
    return info;
}

} // namespace kmr
