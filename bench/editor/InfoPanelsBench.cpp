// Rebuilding every engine-state panel from one snapshot record: 2,000 objects in a tree four
// levels deep and 1,000 variables, on Qt's offscreen platform. Part of bench_editor.

#include <QMainWindow>
#include <benchmark/benchmark.h>

#include "editor/CoreConnector.h"
#include "editor/InfoPanels.h"
#include "editor/MainWindowForm.h"

namespace {

// Fills the connector's snapshot record once with object trees and variables, then times seven
// panel updates on the same form. MakeTree works depth first and takes each node from one budget
// that its callers share through `left`, so the trees together hold exactly the number asked for.
// The form is set up before the updates, and the connector is destroyed after them.
KmrEditor::ObjInfo MakeTree(int depth, int& left, int fanOut) {
    KmrEditor::ObjInfo node;
    // The name is taken before the budget drops, so names are unique and count down: obj2000 is
    // the first top object, obj1999 its first child.
    node.name = L"obj" + std::to_wstring(left);
    node.type_name = L"cg";
    node.point = {1.0f, 2.0f, static_cast<float>(left % 7)};
    node.has_point = true;
    node.screenspace_name = L"vn_screen_space_main";
    node.created_at = L"start.txt:1";
    --left;
    // A node at depth 1 stays a leaf, and a spent budget ends every level. A full tree of depth 4
    // and fan-out 6 takes 1 + 6 + 36 + 216 = 259 objects.
    for (int i = 0; i < fanOut && left > 0 && depth > 1; ++i) {
        node.children.push_back(MakeTree(depth - 1, left, fanOut));
    }
    return node;
}

void BM_RebuildAllPanels(benchmark::State& state) {
    QMainWindow host;
    KmrEditor::Ui_MainWindow form;
    form.setupUi(&host);
    auto& connector = KmrEditor::CoreConnector::CreateInstance();
    auto& record = connector._engineInfo;
    // 2,000 objects, depth 4: 10 top objects with fan-out 6 below.
    int left = 2000;
    while (left > 0) record.root_info.children.push_back(MakeTree(4, left, 6));
    kmr::ScriptVars::UserVars vars;
    for (int i = 0; i < 1000; ++i) {
        vars[L"var" + std::to_wstring(i)] = kmr::VNVar(static_cast<float>(i), kmr::VNVarRange::TEMP_GLOBAL);
    }
    record.user_vars = kmr::CopyOnWrite<kmr::ScriptVars::UserVars>(std::move(vars));
    for (auto _ : state) {
        KmrEditor::update_info_scripts(form);
        KmrEditor::update_info_macros(form);
        KmrEditor::update_info_entities(form);
        KmrEditor::update_info_screenspaces(form);
        KmrEditor::update_info_variables(form);
        KmrEditor::update_info_keytriggers(form);
        KmrEditor::update_info_collisions(form);
    }
    KmrEditor::CoreConnector::DestroyInstance();
}
BENCHMARK(BM_RebuildAllPanels)->Unit(benchmark::kMillisecond);

} // namespace
