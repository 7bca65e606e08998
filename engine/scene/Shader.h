#pragma once
// NShader: base of the shader effects, temporary changes to the way one object (held by its
// CShaderCtrl) or the whole screen (the render manager's post shader) is drawn. An effect owns
// its GL program, knows its target object, is advanced once per tick by its holder and reports
// when it has finished. Drawers never advance an effect: they call UpdateShaderVars, which only
// writes the current values into the program.
//
// The program type lives with the renderer; here it is only named, so the scene needs no GL.
// Engine thread only: every operation may touch GL state.

#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;
class NShader_SpriteImpl;

class NShader {
public:
    explicit NShader(std::wstring name) : m_name(std::move(name)) {}
    NShader(const NShader&) = delete;
    NShader& operator=(const NShader&) = delete;
    virtual ~NShader();

    // Appends the effect's element under the parent; the base appends an empty "NShader".
    virtual void SaveToData(pugi::xml_node& parent);
    // The per-tick step; true when the effect has finished and its holder must drop it. The
    // base finds a target known only by name again: false (and the failed check "obj", once per
    // effect) while no object has that name, true otherwise. Concrete effects call it first.
    virtual bool Update(float delta_ms);
    // Writes the effect's current values into its program's uniforms; advances nothing.
    virtual void UpdateShaderVars();
    // The effect's end actions.
    virtual void OnFinish();

    // Stores the target (not owned). A target copies its current name into m_target_name (an
    // empty name is a failed check, and the pointer is kept); null keeps the stored name.
    void SetTarget(NObj* target);
    NObj* GetTarget() const { return m_target; }
    // The effect's program; null after the failed check "m_shaderfile" while it has none.
    NShader_SpriteImpl* GetImpl() const;
    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetTargetName() const { return m_target_name; }

    // "_name", then "m_target_name": the target's current name, or the stored name while the
    // target is not found yet (so a save made before that still knows its target).
    void SaveBaseToData(pugi::xml_node& node);
    // Reads "m_target_name" when the element has it.
    void InitBaseFromData(const pugi::xml_node& node);

    // Rebuilds an effect from its saved element by the element's name. "NShader" gives nothing
    // silently; a name no effect type has gives nothing after the failed check "false".
    static std::unique_ptr<NShader> CreateFromData(const pugi::xml_node& node);

    // Effect types live above the scene, so each registers how its saved element is rebuilt
    // (see core/ShaderLoaders.h). A later registration of the same element replaces the earlier.
    using Loader = std::unique_ptr<NShader> (*)(const pugi::xml_node& node);
    static void SetLoader(std::string_view element, Loader loader);

protected:
    std::wstring m_name;
    std::shared_ptr<NShader_SpriteImpl> m_shaderfile;
    NObj* m_target = nullptr;
    std::wstring m_target_name;

private:
    bool _reported_missing_target = false;
};

} // namespace kmr
