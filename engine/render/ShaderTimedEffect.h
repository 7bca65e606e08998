#pragma once
// NShader_TimedEffect: base of the effects that run over a duration and may hold the script line
// that made them until their end: the alpha fade, the image transition and the user shader. It
// keeps what they all save under the same keys (their times and the waiting line) and starts the
// wait. `Ms` is the type each effect counts its times in: the fade in fractions of a millisecond,
// the others in whole ones; each saves them as it counts them. Engine thread only.

#include <cstdint>
#include <string>

#include "scene/Shader.h"

namespace kmr {

template <typename Ms>
class NShader_TimedEffect : public NShader {
public:
    explicit NShader_TimedEffect(std::wstring name) : NShader(std::move(name)) {}

    Ms duration_ms = 0;
    Ms passed_ms = 0;
    bool sync_cmd = false;
    // The unique id of the waiting parser; the saved form keeps this key name.
    std::int32_t src_script_idx = 0;

protected:
    // The current parser, which its command left in TRY_WAIT_CMDFIN, waits for this effect's end
    // (sync_cmd on, src_script_idx its unique id). False after the failed check
    // "curparser.getParserState() == ParserState::TRY_WAIT_CMDFIN" in `function`.
    bool BeginWait(const char* function);
    // "duration_ms", "passed_ms", "sync_cmd" and "src_script_idx", in that order, after the
    // effect's own attributes.
    void SaveTimedToData(pugi::xml_node& node) const;
    void LoadTimedFromData(const pugi::xml_node& node);
};

extern template class NShader_TimedEffect<std::int32_t>;
extern template class NShader_TimedEffect<float>;

} // namespace kmr
