/*
 * Draws an object through a fragment stage loaded from a project file, feeding it the time
 * fraction and a list of values as var0, var1 and so on. Create, or CreateFromData when restoring,
 * fills in the file name and the value texts and then calls Init, which parses the texts, reads
 * the file and builds the program. After that Update moves the time on and UpdateShaderVars sends
 * fraction, numbers and textures to the program. Only the texts are saved; Init rebuilds _values
 * from them in the same order, because a value's position is its uniform's number.
 */
#include "render/ShaderUserCustom.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ShaderEffectSupport.h"
#include "render/Texture.h"
#include "runtime/CoreHelper.h"

namespace kmr {

using namespace shader_effect;

namespace {

class NShader_UserCustomImpl : public NShader_EffectImpl {
public:
    // Null after an error naming the file and quoting the driver when the stage does not compile
    // or link.
    static std::shared_ptr<NShader_UserCustomImpl> Create(const std::wstring& name, const std::wstring& file,
                                                          const std::string& source) {
        // The constructor is private, which std::make_shared could not reach, hence the plain new.
        auto program = std::shared_ptr<NShader_UserCustomImpl>(new NShader_UserCustomImpl(name, source));
        if (program->ok()) return program;
        KMR_LOG_ERROR(L"user shader cannot be built: '{}'\n{}", file, NHelper::Utf8ToWString(program->log()));
        return nullptr;
    }

    void SetTimePassedFraction(float t) { setUniform(_time_passed_fraction, t); }
    // The float uniform "var" + index; nothing when the stage does not declare it.
    void SetVar(int index, float value) { setUniform(uniformLocation(VarName(index)), value); }
    static std::string VarName(int index) { return "var" + std::to_string(index); }

private:
    NShader_UserCustomImpl(const std::wstring& name, const std::string& source)
        : NShader_EffectImpl(name, source, ProjectFragment{}) {
        if (ok()) _time_passed_fraction = uniformLocation("time_passed_fraction");
    }

    int _time_passed_fraction = -1;
};

} // namespace

std::optional<UserShaderValue> ReadUserShaderValue(const std::wstring& text) {
    // Compiled once for the process.
    static const std::wregex number(LR"(((\+|-)?[[:digit:]]+)(\.(([[:digit:]]+)?))?)", std::regex::ECMAScript);
    // The whole text has to match: "+3." is the number 3, while "1e3" fails at the "e" and is
    // taken as an image name.
    if (!std::regex_match(text, number)) return UserShaderValue{std::nullopt, text, 0};
    errno = 0;
    const double value = std::wcstod(text.c_str(), nullptr);
    // The value is parsed as a double, so a number such as 1 followed by 39 zeros is still finite
    // here and has to be refused by the FLT_MAX test before the cast to float.
    if (errno == ERANGE || !std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) return std::nullopt;
    return UserShaderValue{static_cast<float>(value), {}, 0};
}

std::int32_t AdvanceUserShaderMs(std::int32_t passed_ms, float dt) {
    // With nothing passed, a dt of 0.4 counts as 1 ms, so an effect of duration 0 already runs out
    // on its first update. Later steps lose their fraction: 5 ms and a dt of 16.7 give 21.
    const float step = passed_ms == 0 ? std::max(dt, 1.0f) : dt;
    const double next = static_cast<double>(passed_ms) + std::trunc(static_cast<double>(step));
    // Written as a negated test so that a NaN from dt also ends up as 0 and never reaches the
    // integer cast.
    if (!(next > 0.0)) return 0;
    // The effect may stay for days; the count stops rather than wraps.
    return next >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::int32_t>(next);
}

std::shared_ptr<NShader_UserCustom> NShader_UserCustom::Create(NObj* target, const std::wstring& file,
                                                               const std::vector<std::wstring>& values,
                                                               std::int32_t duration, bool sync) {
    auto effect = std::make_shared<NShader_UserCustom>(file);
    effect->SetTarget(target);
    effect->shader_filename_in_shaders = file;
    effect->shader_vars = values;
    effect->duration_ms = duration;
    effect->passed_ms = 0;
    if (!effect->Init()) return nullptr;
    // Only once the program exists: a broken shader file never leaves a parser waiting.
    if (sync && !effect->BeginWait("Create")) return nullptr;
    return effect;
}

bool NShader_UserCustom::Init() {
    _values.clear();
    int next_unit = 1;
    for (const std::wstring& text : shader_vars) {
        std::optional<UserShaderValue> value = ReadUserShaderValue(text);
        if (!value) {
            KMR_LOG_ERROR(L"user shader '{}': the value {} is out of the float range", shader_filename_in_shaders, text);
            return false;
        }
        // Only image values use up a unit, starting at 1 because unit 0 holds the image being
        // drawn. The values "0.5", "glow", "2", "leaf" put glow (var1) on unit 1 and leaf (var3)
        // on unit 2.
        if (!value->number) value->unit = next_unit++;
        _values.push_back(std::move(*value));
    }
    // Sized to match _values, since UpdateShaderVars indexes both with the same i.
    _reported_missing.assign(_values.size(), false);

    // The file name and the values come as their command expanded them: braces in them are
    // part of the names.
    const NFilepath path = MakeExpandedScriptFilepath(L"Shaders/", shader_filename_in_shaders);
    // A missing stream manager takes the same path as an unreadable file: an error and no program.
    const std::shared_ptr<NStream> stream =
        CStreamLoadMgr::Exists() ? CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData) : nullptr;
    if (!stream) {
        KMR_LOG_ERROR(L"user shader file cannot be read: '{}'", path.GetFilepath());
        m_shaderfile.reset();
        return false;
    }
    auto program = NShader_UserCustomImpl::Create(m_name, path.GetFilepath(), stream->GetData());
    m_shaderfile = program;
    if (!program) return false;
    // The sampler units stay fixed after this, so they are set once here; the numbers and textures
    // themselves follow in UpdateShaderVars.
    for (std::size_t i = 0; i < _values.size(); ++i) {
        if (!_values[i].number) program->SetSamplerUnit(NShader_UserCustomImpl::VarName(static_cast<int>(i)), _values[i].unit);
    }
    return true;
}

float NShader_UserCustom::TimePassedFraction() const { return ProgressFraction(passed_ms, duration_ms); }

bool NShader_UserCustom::Update(float dt) {
    NShader::Update(dt);
    passed_ms = AdvanceUserShaderMs(passed_ms, dt);
    // The end is strictly past the duration: with 100 ms, a count of 100 is still running and 101
    // has run out. The count goes on afterwards, so OnFinish is called again on later updates.
    bool run_out = passed_ms > duration_ms;
    // Outside play mode or while skipping, the effect jumps to its end at once, so that a waiting
    // script line is not held up.
    if (!CoreHelper::IsPlayMode() || IsSkipping()) {
        passed_ms = duration_ms;
        run_out = true;
    }
    if (run_out) OnFinish();
    return false;
}

void NShader_UserCustom::UpdateShaderVars() {
    // The cast relies on Init storing an NShader_UserCustomImpl here, or null when the file or the
    // build failed.
    auto* program = static_cast<NShader_UserCustomImpl*>(m_shaderfile.get());
    if (!program) return;
    program->SetTimePassedFraction(TimePassedFraction());
    for (std::size_t i = 0; i < _values.size(); ++i) {
        const UserShaderValue& value = _values[i];
        if (value.number) {
            program->SetVar(static_cast<int>(i), *value.number);
            continue;
        }
        // The name is looked up on each call, so an image that is missing now can still be picked
        // up on a later frame.
        std::shared_ptr<Texture> texture = FindExpandedNamedImage(value.image);
        if (!texture) {
            // Once per value: the drawer asks every frame. Later values wait for this one, as
            // they always have.
            if (!_reported_missing[i]) {
                _reported_missing[i] = true;
                KMR_LOG_ERROR(L"ERROR. (ApplyShaderVars) texture does not exist:{}", value.image);
            }
            return;
        }
        program->SetExtraTexture(value.unit, std::move(texture));
    }
}

void NShader_UserCustom::OnFinish() { ReleaseParserWait(sync_cmd, src_script_idx); }

void NShader_UserCustom::SaveToData(pugi::xml_node& parent) {
    pugi::xml_node node = parent.append_child("NShader_UserCustom");
    SaveBaseToData(node);
    node.append_attribute("shader_filename_in_shaders") = NHelper::WStringToUtf8(shader_filename_in_shaders).c_str();
    SaveTimedToData(node);
    pugi::xml_node vars = node.append_child("shader_vars");
    for (const std::wstring& value : shader_vars) {
        vars.append_child("val").append_attribute("val") = NHelper::WStringToUtf8(value).c_str();
    }
}

std::unique_ptr<NShader> NShader_UserCustom::CreateFromData(const pugi::xml_node& node) {
    const std::optional<std::wstring> name = RestoredName(node, "NShader_UserCustom");
    if (!name) return nullptr;
    auto effect = std::make_unique<NShader_UserCustom>(*name);
    effect->InitBaseFromData(node);
    effect->shader_filename_in_shaders = NHelper::Utf8ToWString(node.attribute("shader_filename_in_shaders").as_string());
    for (pugi::xml_node value : node.child("shader_vars").children()) {
        // Text or comment nodes would otherwise add empty values and shift the numbers of the var
        // uniforms after them.
        if (value.type() != pugi::node_element) continue;
        effect->shader_vars.push_back(NHelper::Utf8ToWString(value.attribute("val").as_string()));
    }
    // Brings back the elapsed time and the wait as saved, without BeginWait. Init leaves these
    // fields alone, so the effect goes on from where it was.
    effect->LoadTimedFromData(node);
    if (!effect->Init()) {
        ReportCheck("obj->Init()", "CreateFromData");
        return nullptr;
    }
    return effect;
}

} // namespace kmr
