#pragma once
// CShaderCtrl: the stack of shader effects attached to an object (fades, image transitions,
// alpha masks, user shaders); the render manager keeps one of its own for the post shader.
// Update advances every effect by the tick's update step, drops the finished ones and calls a
// one-shot finish function for the first of them. It runs once per tick, from the object's
// component update (the render manager's from its own tick); drawing never advances effects.
//
// Copies of the component (the object's line versions) share the effects, so an effect
// advances once for all of them. Engine thread only.

#include <functional>
#include <memory>
#include <vector>

#include "scene/Component.h"

namespace kmr {

class NObj;
class NShader;

class CShaderCtrl : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::ShaderCtrl;

    using ShaderList = std::vector<std::shared_ptr<NShader>>;

    CShaderCtrl() : CComponent(kOrdinal) {}
    CShaderCtrl(const CShaderCtrl& other) = default;
    ~CShaderCtrl() override;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;
    void Update() override;

    // Null after a failed check for an element of another name. Every child element the effect
    // factory rebuilds is appended in document order; the finish function is not saved.
    static std::unique_ptr<CShaderCtrl> CreateFromData(pugi::xml_node component_node);

    // The stack becomes this one effect and on_finish the given function; one Update runs at
    // once. False (and the error "[SetShader] shader is null!") for an empty effect.
    bool SetShader(const std::shared_ptr<NShader>& shader, std::function<void()> finish);
    // Appends the effect, keeps on_finish, runs one Update. False as above.
    bool AddShader(const std::shared_ptr<NShader>& shader);
    // Empties the stack (on_finish stays) and runs one Update.
    void ClearShaders();
    // The effects to draw with, in stack order, without those that have no program.
    std::vector<NShader*> GetShaders() const;
    const ShaderList& GetShaderList() const { return shaders; }

private:
    // The owning object, or null for a controller held outside any object.
    NObj* Owner() const;
    // An effect in an object's stack applies to that object unless it was given another.
    void AdoptTargets();

    ShaderList shaders;
    std::function<void()> on_finish;
};

} // namespace kmr
