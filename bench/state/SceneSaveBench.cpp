// Writing and reading a saved scene of 1,000 objects in five levels: empties, images and
// backgrounds showing 20 shared pictures, and particle emitters with their particles. Writing
// is CObjMgr::SaveToData into a fresh document; reading replaces the root's children through the
// object factory. These figures feed the rollback budget. The whole save of that scene, with a
// parser, the camera, the mouse cursor and the backlog, is measured as a rollback point kept in
// memory and as a scrambled slot file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "BenchProject.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "foundation/Helper.h"
#include "objects/Empty.h"
#include "objects/Image.h"
#include "objects/ParticleMaker.h"
#include "runtime/CoreHelper.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/GameStateMgr.h"
#include "world3d/Camera.h"
#include "state/Entities.h"

namespace {

constexpr int kTextures = 20;
// 800 objects; every fourth is an emitter with one particle, 1,000 in all.
constexpr int kLevels[5] = {16, 48, 96, 240, 400};

std::wstring TextureName(int i) { return L"shared" + std::to_wstring(i) + L".png"; }

class SavedScene {
public:
    SavedScene() : _project("kmr_scene_save_bench") {
        for (int i = 0; i < kTextures; ++i) _project.WriteImage(NHelper::WStringToUtf8(TextureName(i)), 16 + i, 16);
        kmr::CoreHelper::CoreVars(true);
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        _engine.emplace(_project);
        kmr::RegisterObjFactory();
        Build();
    }

    ~SavedScene() {
        _detached.clear();
        _engine.reset();
        kmr::SceneLineContext() = {};
    }

    // How many objects the saved tree holds below the root.
    int Objects() const { return _objects; }
    bool Write(pugi::xml_document& doc) const { return kmr::CObjMgr::SaveToData(doc.append_child("save")); }
    bool Read(const pugi::xml_document& doc) {
        _detached.clear();
        return kmr::CreateEntitiesFromData(doc.child("save"), _detached);
    }

private:
    std::shared_ptr<kmr::NObj> Make(int index) {
        const std::wstring name = L"obj" + std::to_wstring(index);
        const std::wstring texture = TextureName(index % kTextures);
        switch (index % 4) {
        case 0:
            return kmr::NEmpty::Create(name);
        case 1:
            return kmr::NSprite::CreateFromExpanded(kmr::NType::cg, name, texture);
        case 2:
            return kmr::NSprite::CreateFromExpanded(kmr::NType::bg, name, texture);
        default: {
            auto emitter = kmr::NParticleMaker::Create(name, texture, 0, 0, 0, 1000, 2000, 1);
            if (emitter) emitter->SpawnParticle();  // its particle counts as one more object
            return emitter;
        }
        }
    }

    void Build() {
        std::vector<std::shared_ptr<kmr::NObj>> previous{kmr::CoreHelper::Entities().pRoot};
        int index = 0;
        for (const int count : kLevels) {
            std::vector<std::shared_ptr<kmr::NObj>> current;
            for (int i = 0; i < count; ++i) {
                std::shared_ptr<kmr::NObj> obj = Make(index++);
                if (!obj) continue;
                ++_objects;
                if (obj->GetType() == kmr::NType::particle_maker) ++_objects;
                kmr::NObj& parent = *previous[static_cast<std::size_t>(i) * previous.size() / static_cast<std::size_t>(count)];
                parent.GetAbstractState(kmr::NStateGetMethod::CURRENT).FindComponent<kmr::CNode>()->AddChild(obj);
                // Emitters keep only their particles below them.
                if (obj->GetType() != kmr::NType::particle_maker) current.push_back(std::move(obj));
            }
            previous = std::move(current);
        }
    }

    kmr_bench::BenchProject _project;
    std::optional<kmr_bench::PictureEngine> _engine;
    std::vector<std::shared_ptr<kmr::NObj>> _detached;
    int _objects = 0;
};

void BM_WriteScene(benchmark::State& state) {
    SavedScene scene;
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!scene.Write(doc)) state.SkipWithError("the scene was not written whole");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.counters["objects"] = scene.Objects();
}
BENCHMARK(BM_WriteScene)->Unit(benchmark::kMillisecond);

void BM_ReadScene(benchmark::State& state) {
    SavedScene scene;
    pugi::xml_document doc;
    if (!scene.Write(doc)) {
        state.SkipWithError("the scene was not written whole");
        return;
    }
    for (auto _ : state) {
        if (!scene.Read(doc)) state.SkipWithError("the scene was not read whole");
    }
    state.counters["objects"] = scene.Objects();
}
BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond);

// The scene above with what a real save also holds, and the game state manager.
class SavingScene {
public:
    SavingScene() {
        kmr::CParserMgr::CreateInstance();
        kmr::CParserMgr::GetInstance().InitWithParser(kmr::Parser::CreateFromText(
            L"Scripts/Main.txt", kmr::NFilepath(L"Scripts/Main.txt"), std::wstring(40, L'\n'), 1));
        kmr::CoreHelper::Entities().pCamera = kmr::NCamera::Create();
        kmr::CGameStateMgr::CreateInstance();
        kmr::LinkGameStateMgr(kmr::CGameStateMgr::GetInstance());
        _ready = kmr::CGameStateMgr::GetInstance().Init();
        kmr::CoreHelper::CoreVars().gameplaymode = true;
    }
    ~SavingScene() {
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        kmr::CGameStateMgr::DestroyInstance();
        kmr::CParserMgr::DestroyInstance();
    }
    SavingScene(const SavingScene&) = delete;
    SavingScene& operator=(const SavingScene&) = delete;

    bool Ready() const { return _ready; }
    int Objects() const { return _scene.Objects(); }
    kmr::CGameStateMgr& Mgr() { return kmr::CGameStateMgr::GetInstance(); }

private:
    SavedScene _scene;
    bool _ready = false;
};

void BM_SaveRollbackPoint(benchmark::State& state) {
    SavingScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the game state manager did not start");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        scene.Mgr().ClearRollbackPoints();
        if (!scene.Mgr().AddRollbackPoint()) state.SkipWithError("no rollback point");
        bytes = scene.Mgr().GetRollbackPointsBytes();
    }
    state.counters["objects"] = scene.Objects();
    state.counters["bytes_per_point"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveRollbackPoint)->Unit(benchmark::kMillisecond);

void BM_SaveSlotFile(benchmark::State& state) {
    SavingScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the game state manager did not start");
        return;
    }
    for (auto _ : state) {
        if (!scene.Mgr().saveSaveData(kmr::NFilepath(L"SaveData/saveslot1"), kmr::SaveOptions{})) {
            state.SkipWithError("the slot was not saved");
        }
    }
    state.counters["objects"] = scene.Objects();
}
BENCHMARK(BM_SaveSlotFile)->Unit(benchmark::kMillisecond);

} // namespace
