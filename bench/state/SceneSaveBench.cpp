// Writing and reading a saved scene of 1,000 objects in five levels: empties, images and
// backgrounds showing 20 shared pictures, and particle emitters with their particles. Writing
// is CObjMgr::SaveToData into a fresh document; reading replaces the root's children through the
// object factory. These figures feed the rollback budget. The whole save of that scene, with a
// parser, the camera, the mouse cursor and the backlog, is measured as a rollback point kept in
// memory and as a scrambled slot file; restoring it is measured as a rollback (a point after
// each of 100 lines, then 100 rollbacks), as the shape checks alone, and as the load of a
// scrambled slot file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>

#include <pugixml.hpp>

#include "BenchProject.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "foundation/Helper.h"
#include "objects/Empty.h"
#include "objects/Image.h"
#include "objects/ParticleMaker.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "state/GameStateMgr.h"
#include "foundation/SaveDocumentCheck.h"
#include "vars/CSVMgr.h"
#include "world3d/Camera.h"
#include "state/Entities.h"

// The sanitizer runtime's count of live heap bytes, when the engine is linked with it; glibc's
// own figures otherwise.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

std::size_t HeapInUse() {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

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

    // A script of the project, which a restored parser reads again.
    void WriteScript(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = std::filesystem::path(_project.ReadFolder()) / "Data" / "Scripts" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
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
        std::string script;
        for (int line = 1; line <= kScriptLines; ++line) script += "line " + std::to_string(line) + "\n";
        _scene.WriteScript("Main.txt", script);
        kmr::CParserMgr::CreateInstance();
        kmr::RegisterScriptSeams();
        kmr::CCSVMgr::CreateInstance();
        kmr::CParserMgr::GetInstance().InitWithParser(
            kmr::Parser::Create(kmr::NFilepath(L"Scripts/Main.txt").GetFilepath(), kmr::NFilepath(L"Scripts/Main.txt"), 1));
        kmr::CoreHelper::Entities().pCamera = kmr::NCamera::Create();
        kmr::CGameStateMgr::CreateInstance();
        kmr::LinkGameStateMgr(kmr::CGameStateMgr::GetInstance());
        _ready = kmr::CGameStateMgr::GetInstance().Init();
        kmr::CoreHelper::CoreVars().gameplaymode = true;
    }
    ~SavingScene() {
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        kmr::CGameStateMgr::DestroyInstance();
        kmr::CCSVMgr::DestroyInstance();
        kmr::CParserMgr::DestroyInstance();
        kmr::RemoveScriptSeams();
    }
    SavingScene(const SavingScene&) = delete;
    SavingScene& operator=(const SavingScene&) = delete;

    bool Ready() const { return _ready; }
    int Objects() const { return _scene.Objects(); }
    kmr::CGameStateMgr& Mgr() { return kmr::CGameStateMgr::GetInstance(); }
    // A point after each of `lines` lines read, as the text line adds them (the automatic method 1).
    bool ReadLinesWithPoints(int lines) {
        Mgr().ClearRollbackPoints();
        for (int line = 1; line <= lines; ++line) {
            kmr::CParserMgr::GetInstance().MainParser()->SetReadLine(line);
            if (!Mgr().AddRollbackPoint()) return false;
        }
        return true;
    }
    static constexpr int kScriptLines = 120;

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

// What one rollback point holds in memory: the heap's growth over 100 points, beside what the
// store counts for them (which its budget trims by). The two should stay close; "points_in_budget"
// is how many such points the default budget keeps.
void BM_RollbackPointMemory(benchmark::State& state) {
    SavingScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the game state manager did not start");
        return;
    }
    constexpr int kPoints = 100;
    double heapPerPoint = 0;
    double countedPerPoint = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        scene.Mgr().ClearRollbackPoints();
        const std::size_t before = HeapInUse();
        if (!scene.ReadLinesWithPoints(kPoints)) state.SkipWithError("no rollback points");
        const std::size_t after = HeapInUse();
        // Per point the store still holds: were the budget to trim some, dividing by all made
        // would give the budget's share instead of a point's size.
        held = std::max<std::size_t>(scene.Mgr().GetRollbackPoints().size(), 1);
        heapPerPoint = (static_cast<double>(after) - static_cast<double>(before)) / static_cast<double>(held);
        countedPerPoint = static_cast<double>(scene.Mgr().GetRollbackPointsBytes()) / static_cast<double>(held);
    }
    scene.Mgr().ClearRollbackPoints();
    state.counters["points_held"] = static_cast<double>(held);
    state.counters["objects"] = scene.Objects();
    state.counters["heap_bytes_per_point"] = heapPerPoint;
    state.counters["counted_bytes_per_point"] = countedPerPoint;
    state.counters["counted_to_heap"] = heapPerPoint > 0 ? countedPerPoint / heapPerPoint : 0;
    state.counters["points_in_budget"] =
        countedPerPoint > 0 ? static_cast<double>(kmr::CGameStateMgr::kRollbackPointsByteBudget) / countedPerPoint : 0;
}
BENCHMARK(BM_RollbackPointMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// One rollback: the newest point is the current position's, so the one before it is restored
// (the whole routine: checks, parsers, system state, the tree through the factory, the system
// objects, the old tree dropped) and the point restored is kept for the position reached. 100
// lines are read with a point each, then rolled back one by one; the median, the 95th percentile
// and the slowest restore are given.
void BM_Rollback(benchmark::State& state) {
    SavingScene scene;
    if (!scene.Ready() || !scene.ReadLinesWithPoints(100)) {
        state.SkipWithError("no rollback points");
        return;
    }
    std::vector<double> took_ms;
    for (auto _ : state) {
        if (scene.Mgr().GetRollbackPoints().size() < 2) {
            state.PauseTiming();
            scene.ReadLinesWithPoints(100);
            state.ResumeTiming();
        }
        const auto started = std::chrono::steady_clock::now();
        if (!scene.Mgr().Rollback()) state.SkipWithError("the rollback was refused");
        kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        took_ms.push_back(took.count());
    }
    state.counters["objects"] = scene.Objects();
    // The slowest restores tell whether a rollback fits in a frame; the worst alone moves with
    // whatever else the machine does at that moment.
    std::sort(took_ms.begin(), took_ms.end());
    if (!took_ms.empty()) {
        state.counters["median_ms"] = took_ms[took_ms.size() / 2];
        state.counters["p95_ms"] = took_ms[took_ms.size() * 95 / 100];
        state.counters["worst_ms"] = took_ms.back();
    }
    state.counters["points_bytes"] = static_cast<double>(scene.Mgr().GetRollbackPointsBytes());
}
BENCHMARK(BM_Rollback)->Unit(benchmark::kMillisecond)->Iterations(100);

// The share of the checks in a restore: the shape of one point's document.
void BM_CheckPoint(benchmark::State& state) {
    SavingScene scene;
    if (!scene.Ready() || !scene.Mgr().AddRollbackPoint()) {
        state.SkipWithError("no rollback point");
        return;
    }
    pugi::xml_document doc;
    if (!scene.Mgr().GetRollbackPoints().front().Unpack(doc)) {
        state.SkipWithError("the point did not unpack");
        return;
    }
    std::string reason;
    for (auto _ : state) {
        if (!kmr::CheckSaveDocument(doc, reason)) state.SkipWithError("the point was refused");
    }
}
BENCHMARK(BM_CheckPoint)->Unit(benchmark::kMillisecond);

// The share of packing in a point: the save document of the scene packed as the store keeps it.
// What is left of BM_SaveRollbackPoint is building the document.
void BM_PackPoint(benchmark::State& state) {
    SavingScene scene;
    pugi::xml_document doc;
    if (!scene.Ready() || !scene.ReadLinesWithPoints(1) || !scene.Mgr().GetRollbackPoints().front().Unpack(doc)) {
        state.SkipWithError("no rollback point");
        return;
    }
    std::size_t packed = 0;
    for (auto _ : state) {
        const kmr::RollbackPoint point = kmr::RollbackPoint::Pack(L"p", doc);
        if (!point.packed) state.SkipWithError("the point was not packed");
        packed = point.bytes;
    }
    state.counters["bytes_per_point"] = static_cast<double>(packed);
}
BENCHMARK(BM_PackPoint)->Unit(benchmark::kMillisecond);

// The share of unpacking in a restore: a kept point turned back into its document.
void BM_UnpackPoint(benchmark::State& state) {
    SavingScene scene;
    if (!scene.Ready() || !scene.ReadLinesWithPoints(1)) {
        state.SkipWithError("no rollback point");
        return;
    }
    const kmr::RollbackPoint& point = scene.Mgr().GetRollbackPoints().front();
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!point.Unpack(doc)) state.SkipWithError("the point did not unpack");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.counters["packed_bytes"] = static_cast<double>(point.packed->size());
}
BENCHMARK(BM_UnpackPoint)->Unit(benchmark::kMillisecond);

// The same scene loaded from a scrambled slot file: read, unscramble, parse, check, restore.
void BM_LoadSlotFile(benchmark::State& state) {
    SavingScene scene;
    const kmr::NFilepath slot(L"SaveData/saveslot1");
    if (!scene.Ready() || !scene.Mgr().saveSaveData(slot, kmr::SaveOptions{})) {
        state.SkipWithError("the slot was not saved");
        return;
    }
    for (auto _ : state) {
        if (!kmr::CGameStateMgr::load_slot_file(slot)) state.SkipWithError("the slot was not loaded");
    }
    state.counters["objects"] = scene.Objects();
}
BENCHMARK(BM_LoadSlotFile)->Unit(benchmark::kMillisecond);

} // namespace

