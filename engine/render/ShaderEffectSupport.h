#pragma once
// What the fade, image-transition and user-shader effects share: play mode and skipping, the
// wait of the script line that created them, the image a destination or value names, and the
// base of their programs. Internal to those effects. Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/ShaderSpriteImpl.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class Texture;

namespace shader_effect {

// The text skip mode is on (timed visual changes jump to their end).
bool IsSkipping();

// passed / duration, capped at 1; a zero duration (also 0 / 0) counts as done.
float ProgressFraction(double passed_ms, double duration_ms);

// The current parser, which a waiting command left in TRY_WAIT_CMDFIN, is set to WAIT_CMDFIN and
// its unique id returned. Otherwise the failed check
// "curparser.getParserState() == ParserState::TRY_WAIT_CMDFIN" in `function` and nothing.
std::optional<std::int32_t> BeginParserWait(const char* function);

// Lets the parser of that unique id go on when it still waits for a command, and clears `sync`
// so the release happens once (and a save made afterwards waits for nothing). The unique id, not
// the parser's place in the stack, which shifts as parsers come and go and after a load.
void ReleaseParserWait(bool& sync, std::int32_t unique_id);

// The image an animation definition starts with: its first token that is no number and, in the
// second place, no loop count ("x3"). Empty when there is none.
std::wstring DefinitionImageToken(const std::vector<std::wstring>& tokens);

// The texture a destination or shader value names: the first image of the animation definition
// of that name, otherwise the file under "Images/". Null when there is none (a missing file is
// logged by the texture manager).
std::shared_ptr<Texture> FindNamedImage(const std::wstring& name);
// As FindNamedImage for a name its command has expanded already (an image transition's saved
// destination): braces in it are part of the file name.
std::shared_ptr<Texture> FindExpandedNamedImage(const std::wstring& name);
// The texture of a file under "Images/"; null when it cannot be had.
std::shared_ptr<Texture> FetchImagesFile(const std::wstring& name);
// As above for a name its command has expanded already: braces in it are part of the file name.
std::shared_ptr<Texture> FetchExpandedImagesFile(const std::wstring& name);

// The failed-check report with the given condition text and function name.
void ReportCheck(const std::string& condition, const char* function);
// A picture name read back from a save must stay inside the project: false, with an error
// naming the effect, the key and the name, when it would leave it. An empty name passes.
bool SavedEffectImageAllowed(const std::wstring& effect, const char* key, const std::wstring& name);

// The saved "_name" of an effect's element; nothing after the failed check
// `tstring(shader_node.name()) == L"<element>"` when the element is another type's.
std::optional<std::wstring> RestoredName(const pugi::xml_node& node, const char* element);

// Base of the effect programs: the image being drawn goes to unit 0, and the effect's extra
// textures keep their units. They are bound again at every draw, because another pass of the
// same draw (a frame copied out of a sheet, another effect of the chain) may have used the unit
// in between.
class NShader_EffectImpl : public NShader_SpriteImpl {
public:
    NShader_EffectImpl(std::wstring name, std::string_view fragment_source);

    NShader_SpriteImpl& bindTexture(platform::gl::Texture2D& texture) override;
    // Binds the texture to the unit now and at every draw; null forgets the unit's texture.
    void SetExtraTexture(int unit, std::shared_ptr<Texture> texture);
    // Points the sampler at the unit; nothing when the program does not use the sampler.
    void SetSamplerUnit(const std::string& sampler, int unit);

    const std::wstring& GetName() const { return _name; }

protected:
    // For the project's own fragment stage, which brings its version line.
    NShader_EffectImpl(std::wstring name, std::string_view fragment_source, ProjectFragment);

private:
    std::wstring _name;
    std::vector<std::pair<int, std::shared_ptr<Texture>>> _extra;
};

} // namespace shader_effect
} // namespace kmr
