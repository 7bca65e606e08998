/*
 * Starts the parser wait of a timed effect and saves and restores its times together with that
 * wait. The saved parser id and sync_cmd belong together: the id means something only while the
 * flag is on.
 */
#include "render/ShaderTimedEffect.h"

#include <optional>
#include <type_traits>

#include <pugixml.hpp>

#include "render/ShaderEffectSupport.h"

namespace kmr {

template <typename Ms>
bool NShader_TimedEffect<Ms>::BeginWait(const char* function) {
    // Both fields are written only after the check has passed, so a refused wait leaves the effect
    // unchanged.
    const std::optional<std::int32_t> parser = shader_effect::BeginParserWait(function);
    if (!parser) return false;
    src_script_idx = *parser;
    sync_cmd = true;
    return true;
}

template <typename Ms>
void NShader_TimedEffect<Ms>::SaveTimedToData(pugi::xml_node& node) const {
    node.append_attribute("duration_ms") = duration_ms;
    node.append_attribute("passed_ms") = passed_ms;
    node.append_attribute("sync_cmd") = sync_cmd;
    node.append_attribute("src_script_idx") = src_script_idx;
}

template <typename Ms>
void NShader_TimedEffect<Ms>::LoadTimedFromData(const pugi::xml_node& node) {
    // Each count is read back in its own type, so a float count keeps its fraction.
    if constexpr (std::is_floating_point_v<Ms>) {
        duration_ms = node.attribute("duration_ms").as_float();
        passed_ms = node.attribute("passed_ms").as_float();
    } else {
        duration_ms = node.attribute("duration_ms").as_int();
        passed_ms = node.attribute("passed_ms").as_int();
    }
    sync_cmd = node.attribute("sync_cmd").as_bool();
    src_script_idx = node.attribute("src_script_idx").as_int();
}

// The header declares these two as extern; another Ms needs a line in both places to link.
template class NShader_TimedEffect<std::int32_t>;
template class NShader_TimedEffect<float>;

} // namespace kmr
