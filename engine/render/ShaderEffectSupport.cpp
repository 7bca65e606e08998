/*
 * Provides what the timed shader effects have in common: progress and skipping, the hand-over with
 * a waiting script parser, the lookup of images by name, and a program base that keeps extra
 * textures bound. An effect that blocks its script calls BeginParserWait, stores the returned id
 * and gives it to ReleaseParserWait when it finishes. Image names are resolved either through an
 * animation definition or directly as files, and the texture found can be handed to
 * NShader_EffectImpl, which holds it for later draws.
 */
#include "render/ShaderEffectSupport.h"

#include <cmath>

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/gltexture.h"
#include "render/AnimationDefinition.h"
#include "render/ResourceMgrAbstract.h"
#include "render/Texture.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/AssetVars.h"
#include "state/ReadingVars.h"

namespace kmr::shader_effect {

// False while there are no SysVars; the test comes first so that the reading settings are not
// asked for then.
bool IsSkipping() { return CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().textReadMethod == 2; }

float ProgressFraction(double passed_ms, double duration_ms) {
    const double t = passed_ms / duration_ms;
    // 250 of 1000 ms gives 0.25. A zero duration gives infinity for 5 / 0, which the comparison
    // catches, but NaN for 0 / 0, which compares false with everything and needs its own test.
    // There is no lower cap, so callers keep the passed time from going negative.
    if (std::isnan(t) || t >= 1.0) return 1.0f;
    return static_cast<float>(t);
}

// The file and line in the report are those of this helper, so the function name is what leads to
// the caller.
void ReportCheck(const std::string& condition, const char* function) {
    ReportFailedCheck(condition, __FILE__, __LINE__, function, std::string());
    detail::BreakIfDebugging();
}

bool SavedEffectImageAllowed(const std::wstring& effect, const char* key, const std::wstring& name) {
    const char* why = ProjectPathRefusal(name);
    if (!why) return true;
    KMR_LOG_ERROR(L"saved effect '{}' refused: {} '{}' {}", effect, NHelper::Utf8ToWString(key), name,
                  NHelper::Utf8ToWString(why));
    return false;
}

std::optional<std::wstring> RestoredName(const pugi::xml_node& node, const char* element) {
    if (std::string_view(node.name()) != element) {
        ReportCheck("tstring(shader_node.name()) == L\"" + std::string(element) + "\"", "CreateFromData");
        return std::nullopt;
    }
    // A missing "_name" gives an empty string, not an empty optional; it is refused later, when no
    // fragment source matches it.
    return NHelper::Utf8ToWString(node.attribute("_name").as_string());
}

std::optional<std::int32_t> BeginParserWait(const char* function) {
    std::shared_ptr<Parser> parser;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) parser = CParserMgr::GetInstance().CurParser();
    if (!parser || parser->getParserState() != ParserState::TRY_WAIT_CMDFIN) {
        ReportCheck("curparser.getParserState() == ParserState::TRY_WAIT_CMDFIN", function);
        return std::nullopt;
    }
    // From here the script stands still until something moves the parser on, so the caller must
    // keep the id and see that ReleaseParserWait is reached.
    parser->setParserState(ParserState::WAIT_CMDFIN);
    return parser->info.unique_id;
}

void ReleaseParserWait(bool& sync, std::int32_t unique_id) {
    if (!sync) return;
    // Cleared before the lookup, so a second call does nothing even if the parser was already gone
    // at the first.
    sync = false;
    const std::shared_ptr<Parser> parser =
        CParserMgr::Exists() ? CParserMgr::GetInstance().FindParserById(unique_id) : nullptr;
    // A parser that has moved on to another state by itself is left alone.
    if (parser && parser->getParserState() == ParserState::WAIT_CMDFIN) {
        KMR_LOG_INFO(L"[NShader::OnFinish] releasing unfinished parser state sync");
        parser->setParserState(ParserState::PARSE_CONT);
    }
}

// With the tokens "12", "x3", "bg" the first is a number and the second a loop count, so "bg" is
// returned. With "x3", "bg" the answer is "x3", because a loop count is recognised only in second
// place. A lone "x" is a name too.
std::wstring DefinitionImageToken(const std::vector<std::wstring>& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        if (NHelper::CheckStringsAreNumbers({token})) continue;
        if (i == 1 && token.size() > 1 && token[0] == L'x' && NHelper::IsNumberString(std::wstring_view(token).substr(1))) {
            continue;
        }
        return token;
    }
    return {};
}

// The picture component names its images through the same two paths, so an effect and the
// picture it ends in always mean one file.
std::shared_ptr<Texture> FetchImagesFile(const std::wstring& name) {
    return anim_def::FetchImage(anim_def::ImagePath(name), StreamLifetime::temporary);
}

std::shared_ptr<Texture> FetchExpandedImagesFile(const std::wstring& name) {
    return anim_def::FetchImage(anim_def::ExpandedImagePath(name), StreamLifetime::temporary);
}

// A definition wins over a file of the same name. One that names no image gives null and does not
// fall back to the file.
std::shared_ptr<Texture> FindNamedImage(const std::wstring& name) {
    if (const AssetVars::AnimResInfo* definition = anim_def::FindDefinition(name)) {
        const std::wstring image = DefinitionImageToken(definition->tokens);
        return image.empty() ? nullptr : FetchImagesFile(image);
    }
    return FetchImagesFile(name);
}

std::shared_ptr<Texture> FindExpandedNamedImage(const std::wstring& name) {
    if (const AssetVars::AnimResInfo* definition = anim_def::FindDefinition(name)) {
        const std::wstring image = DefinitionImageToken(definition->tokens);
        if (image.empty()) return nullptr;
        // Read as the picture component reads the definition: a sheet keeps its image token as
        // written and expands it when loading; the other kinds keep expanded names.
        return definition->type == static_cast<std::int32_t>(AnimResType::SPRITE_SHEET) ? FetchImagesFile(image)
                                                                                         : FetchExpandedImagesFile(image);
    }
    return FetchExpandedImagesFile(name);
}

NShader_EffectImpl::NShader_EffectImpl(std::wstring name, std::string_view fragment_source)
    : NShader_SpriteImpl(SpriteVertexSource(), fragment_source), _name(std::move(name)) {
    SetSamplerUnit("texture_original", 0);
}

NShader_EffectImpl::NShader_EffectImpl(std::wstring name, std::string_view fragment_source, ProjectFragment tag)
    : NShader_SpriteImpl(SpriteVertexSource(), fragment_source, tag), _name(std::move(name)) {
    SetSamplerUnit("texture_original", 0);
}

NShader_SpriteImpl& NShader_EffectImpl::bindTexture(platform::gl::Texture2D& texture) {
    texture.bind(0);
    // The stored pointers are never null, as SetExtraTexture drops null before storing. An image
    // without a GL texture is passed over for this draw and stays in the list for the next.
    for (const auto& [unit, extra] : _extra) {
        if (platform::gl::Texture2D* gl_texture = extra->getTextureToRender()) gl_texture->bind(unit);
    }
    return *this;
}

void NShader_EffectImpl::SetExtraTexture(int unit, std::shared_ptr<Texture> texture) {
    // Removing the old entry first keeps one texture per unit, so repeated calls replace it and
    // the list does not grow. With null the method ends after this, and whatever GL has bound to
    // the unit stays bound.
    std::erase_if(_extra, [unit](const auto& entry) { return entry.first == unit; });
    if (!texture) return;
    if (platform::gl::Texture2D* gl_texture = texture->getTextureToRender()) gl_texture->bind(unit);
    _extra.emplace_back(unit, std::move(texture));
}

void NShader_EffectImpl::SetSamplerUnit(const std::string& sampler, int unit) {
    if (!ok()) return;
    setUniform(uniformLocation(sampler), unit);
}

} // namespace kmr::shader_effect
