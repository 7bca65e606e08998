#pragma once
// CComponent: one piece of an object's data and behaviour, held by a CComponentContainer.
//
// Every component type names its fixed ordinal (kOrdinal below) and passes it to the base. The
// ordinal is the type's identity inside a container (one component per ordinal) and fixes the
// order in which a container's components run each phase and are saved, so both are the same
// on every run and every machine.
//
// A component may be held by several containers at once (consecutive line versions of one
// record share what they did not change); the holding container clones it before handing it
// out for writing, so a component never needs to know whether it is shared.

#include <cstdint>
#include <memory>

#include "foundation/BlockPool.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CComponentContainer;

// One value per component type, in update and save order. Never reorder: saves follow it.
// Types used only outside containers (render buffers) still get one, as every component does.
enum class ComponentOrdinal : std::uint8_t {
    Transform,
    Node,
    Location,
    Renderable,
    Collider,
    ManipulateObj,
    Clickable,
    Colour,
    Mask,
    ShaderCtrl,
    Playable,
    Volume,
    TweenCtrl,
    SpriteAnimationCtrl,
    TileConfiguration,
    SoundPlayer,
    Terrain,
    NonDestroyable,
    SpriteBuffer,
    TextboxBuffer,
    CubeBuffer,
    ModelBuffer,
    TilemapBuffer,
    // Values from here on are free for components that live only in tests and tools.
    FirstUnlisted = 128,
};

// The per-frame phases a component type takes part in. A container calls a component only in
// the phases it declares, so a type that declares fewer must not override the others (nor may a
// type derived from it, unless it declares them again). Types that declare nothing take part in
// all of them.
enum ComponentPhase : std::uint8_t {
    kPhaseFirst = 1,   // Update_First
    kPhaseUpdate = 2,  // Update and UpdateInput
    kPhaseLast = 4,    // Update_Last
    kPhaseFixed = 8,   // Update_Fixed
    kPhaseNone = 0,
    kPhaseAll = kPhaseFirst | kPhaseUpdate | kPhaseLast | kPhaseFixed,
};

// Components come from the engine's pools: a walk reads them object after object.
class CComponent : public PoolAllocated {
public:
    explicit CComponent(ComponentOrdinal ordinal, std::uint8_t phases = kPhaseAll)
        : _ordinal(ordinal), _phases(phases) {}
    // A copy belongs to no container until one stores it.
    CComponent(const CComponent& other)
        : PoolAllocated(), _ordinal(other._ordinal), _phases(other._phases), _hotLines(other._hotLines) {}
    // Assigning data between components leaves each where it is stored.
    CComponent& operator=(const CComponent&) { return *this; }
    virtual ~CComponent();

    // A new copy of the same type, owned by the caller and in no container.
    virtual std::unique_ptr<CComponent> Clone() const = 0;
    // After all components of a loaded object were read; false fails the load.
    virtual bool PostLoad(pugi::xml_node components);
    // Appends this component's element to the object's "components" element.
    virtual void SaveToData(pugi::xml_node components);
    virtual void Update_First();
    virtual void Update();
    virtual void Update_Last();
    virtual void Update_Fixed();
    // Whether the component used this frame's input; called right after Update.
    virtual bool UpdateInput();
    virtual void DrawDebug();
    virtual void OnRelease();
    virtual void OnRevive();
    virtual void OnTerminate();

    // A holding container (for a shared component, any one of them: all belong to the same
    // object); a failed check and null when the component is in none.
    CComponentContainer* GetContainer() const;
    bool HasContainer() const { return _container != nullptr; }
    ComponentOrdinal GetOrdinal() const { return _ordinal; }
    // The ComponentPhase bits this type declared.
    std::uint8_t GetPhases() const { return _phases; }
    // How many cache lines from its start the phases read: a phase walk asks for them ahead.
    std::uint8_t GetHotLines() const { return _hotLines; }

protected:
    // For types whose phases read past their first cache line.
    void SetHotLines(std::uint8_t lines) { _hotLines = lines; }

private:
    friend class CComponentContainer;
    CComponentContainer* _container = nullptr;
    // Containers holding this component besides one: it is freed when the last lets go.
    std::uint32_t _shares = 0;
    ComponentOrdinal _ordinal;
    std::uint8_t _phases;
    // Set while a container runs one of its phases or broadcasts on it: a copy made then (a
    // new line version pushed from inside the call) takes a clone of it, since the running code
    // writes through its own this.
    std::uint8_t _running = 0;
    std::uint8_t _hotLines = 1;
};

// The name check every component's CreateFromData starts with: true when the element bears the
// class name; otherwise the failed check on the two names (function "CreateFromData").
bool CheckComponentNodeName(const pugi::xml_node& component_node, const char* className);

} // namespace kmr
