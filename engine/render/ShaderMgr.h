#pragma once
// CShaderMgr: the engine's built-in GL programs, built once at start-up and shared by name.
//
//   "vn_magnum_flat3d"                 platform::gl::FlatProgram (Flat): one uniform colour
//   "vn_magnum_FlatGL3D_tex"           platform::gl::FlatProgram (TexturedFlat): textures drawn directly
//   "vn_NShader_SpriteAnimationImpl"   NShader_SpriteAnimationImpl: every ordinary image
//   "vn_NShader_GlyphImpl"             NShader_GlyphImpl: text glyphs
//
//   auto program = std::static_pointer_cast<NShader_GlyphImpl>(
//       CShaderMgr::GetInstance().loadShader(CShaderMgr::kGlyph));
//
// The caller converts the pointer to the type the name stands for. Programs that belong to one
// effect are not kept here: each effect builds its own.
//
// Engine thread only, with the GL context current.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Singleton.h"

namespace kmr {

namespace platform::gl {
class Program;
}

class CShaderMgr : public CoreUtility::Singleton<CShaderMgr> {
public:
    using ProgramPtr = std::shared_ptr<platform::gl::Program>;

    static constexpr const wchar_t* kFlat3D = L"vn_magnum_flat3d";
    static constexpr const wchar_t* kFlat3DTextured = L"vn_magnum_FlatGL3D_tex";
    static constexpr const wchar_t* kSpriteAnimation = L"vn_NShader_SpriteAnimationImpl";
    static constexpr const wchar_t* kGlyph = L"vn_NShader_GlyphImpl";

    CShaderMgr();
    virtual ~CShaderMgr();
    CShaderMgr(const CShaderMgr&) = delete;
    CShaderMgr& operator=(const CShaderMgr&) = delete;

    // Builds every built-in program. False without an OpenGL ES 3.0 context (said on the error
    // output) or when a program does not build.
    bool Init();

    // The cached program of the name, built on first request. A built-in that does not build
    // stays empty (and is not rebuilt on every draw). Any other name is a failed check and gives
    // an empty pointer; the cache is not changed.
    const ProgramPtr& loadShader(const std::wstring& name);

    // The four built-in names.
    static const std::unordered_set<std::wstring>& BuiltinNames();

    // The names cached so far.
    std::size_t GetCachedCount() const { return _cache.size(); }

private:
    std::unordered_map<std::wstring, ProgramPtr> _cache;
};

} // namespace kmr
