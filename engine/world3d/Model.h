#pragma once
// NModel: a scene object showing one glTF binary model of the project's Models folder. Its
// state (position, colour, play state, tweens and whether the scene's lights reach it) is kept
// per script line like any image's; the geometry lives in the shared CModelBuffer of its file,
// which the object holds for its whole life, so a rollback that revives it draws at once.
//
//   std::shared_ptr<NModel> model = NModel::Create(L"box", L"cube.glb");   // Models/cube.glb
//   if (model) CObjMgr::GetInstance().AddToEntities(model);
//
// Engine thread only.

#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CModelBuffer;

class sModel : public NState_Abstract {
public:
    // CRenderable, CTransform (100 world units a model unit at 100 %), CColour, CPlayable
    // (playing), CTweenCtrl and CShaderCtrl.
    sModel();
    // Whether the scene's lights reach this model.
    bool _light_apply = true;
};

class NModel : public StateObj<sModel> {
public:
    NModel(std::wstring name, std::shared_ptr<CModelBuffer> buffer);
    ~NModel() override;

    // A new model of a file named as a command wrote it, already expanded: a bare name or one
    // behind "Models/" lies in the Models folder, one with a leading "/" under the project top.
    // Null after the error "could not create model" when the file gives no buffer.
    static std::shared_ptr<NModel> Create(std::wstring name, const std::wstring& file);
    // As Create, for a resolved project path.
    static std::shared_ptr<NModel> CreateAtPath(std::wstring name, const NFilepath& path);
    // From a saved "obj" element; null after the failed check "obj_node" (no element), "obj" (no
    // model from the saved path) or "obj->InitFromData(obj_node)".
    static std::shared_ptr<NModel> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // The buffer drawn for this object with the latest version's light switch.
    void Draw() override;
    // The common part and "properties" with "filepath" and "_light_apply".
    void SaveToData(pugi::xml_node obj) override;

    const std::shared_ptr<CModelBuffer>& Buffer() const { return _buffer; }

private:
    std::shared_ptr<CModelBuffer> _buffer;
};

} // namespace kmr
