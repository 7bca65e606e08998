#include "render/ShaderMgr.h"

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/diag.h"
#include "platform/gl.h"
#include "platform/glprogram.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderSpriteAnimationImpl.h"

namespace kmr {

namespace {

// What the name selects, or null for a name that is not a built-in. Null too when the program
// did not build: it is not usable (its driver log is already in the log).
CShaderMgr::ProgramPtr BuildBuiltin(const std::wstring& name) {
    if (name == CShaderMgr::kFlat3D || name == CShaderMgr::kFlat3DTextured) {
        const bool textured = name == CShaderMgr::kFlat3DTextured;
        auto program = std::make_shared<platform::gl::FlatProgram>(textured ? platform::gl::BuiltinProgram::TexturedFlat
                                                                             : platform::gl::BuiltinProgram::Flat);
        if (program->ok()) return program;
        KMR_LOG_ERROR(L"CShaderMgr: '{}' could not be built: {}", name, NHelper::Utf8ToWString(program->log()));
        return nullptr;
    }
    if (name == CShaderMgr::kSpriteAnimation) {
        auto program = std::make_shared<NShader_SpriteAnimationImpl>();
        return program->ok() ? program : nullptr;
    }
    if (name == CShaderMgr::kGlyph) {
        auto program = std::make_shared<NShader_GlyphImpl>();
        return program->ok() ? program : nullptr;
    }
    return nullptr;
}

} // namespace

CShaderMgr::CShaderMgr() = default;

CShaderMgr::~CShaderMgr() = default;

const std::unordered_set<std::wstring>& CShaderMgr::BuiltinNames() {
    static const std::unordered_set<std::wstring> names = {kFlat3D, kFlat3DTextured, kSpriteAnimation, kGlyph};
    return names;
}

bool CShaderMgr::Init() {
    if (!platform::gl::isEs30OrLater()) {
        platform::Error{} << "glsl required version" << "OpenGL ES 3.0" << "is not supported";
        return false;
    }
    for (const std::wstring& name : BuiltinNames()) {
        if (!loadShader(name)) return false;
    }
    return true;
}

const CShaderMgr::ProgramPtr& CShaderMgr::loadShader(const std::wstring& name) {
    static const ProgramPtr kNone;
    const NFilepath path(L"/Shaders/" + name);
    // A plain file would be read afresh on every request; the built-in names are resources and
    // come from the cache once built.
    if (!IsResourceAvailable(path.GetFilepath())) {
        const auto cached = _cache.find(name);
        if (cached != _cache.end()) return cached->second;
    }
    const bool resource = BuiltinNames().contains(name);
    KMR_CHECK_INFO(resource, name);
    if (!resource) return kNone;
    ProgramPtr& entry = _cache[name];
    entry = BuildBuiltin(name);
    return entry;
}

} // namespace kmr
