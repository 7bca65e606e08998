#include "editor/EditorSettings.h"

#include <QCheckBox>
#include <QTextOption>
#include <pugixml.hpp>

#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editorlink/EditorLink.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

// What a switch queues for the engine thread; nobody waits.
using EngineApply = void (*)(CoreConnector& connector, bool on);

// One engine flag, set by a job so that it changes in order with the other jobs.
template <void (*Set)(bool)>
void QueueFlag(CoreConnector& connector, bool on) {
    connector.GetQueue().Push([on] { Set(on); });
}

// The live preview's switch reaches the novel layer, which only the connector names.
void QueueRealtimePreview(CoreConnector& connector, bool on) { connector.QueueRealtimePreview(on); }
void QueueReleaseCache(CoreConnector& connector, bool on) {
    connector.GetQueue().Push([&connector, on] { connector._engineInfo._releaseCacheOnTabChange = on; });
}

// Parallel to kEditorSwitches; word wrap is the editor's own and has no job.
constexpr std::array<EngineApply, 9> kEngineApply = {
    &QueueFlag<&KmrCoreConnector::SetEditorMusic>, &QueueFlag<&KmrCoreConnector::SetBoundingBoxes>, &QueueRealtimePreview,         nullptr,
    &QueueFlag<&KmrCoreConnector::SetAxes>, &QueueFlag<&KmrCoreConnector::SetMasks>, &QueueFlag<&KmrCoreConnector::SetColliders>, &QueueFlag<&KmrCoreConnector::SetWaitIcons>,
    &QueueReleaseCache,
};
constexpr std::size_t kWordWrapSwitch = 3;

void ReportSettingsCheck(const char* condition) {
    kmr::ReportFailedCheck(condition, __FILE__, __LINE__, "update_config_dev_attribute", std::string());
    kmr::detail::BreakIfDebugging();
}

} // namespace

const std::array<EditorSwitch, 9> kEditorSwitches = {{
    {&Ui_MainWindow::MusicPlayCheck, L"EditorMusicPlay", false},
    {&Ui_MainWindow::BoundingBoxCheck, L"EditorBoundingBoxDisplay", false},
    {&Ui_MainWindow::RealtimePreviewCheck, L"RealtimePreview", true},
    {&Ui_MainWindow::ScriptWordWrapCheck, L"ScriptWordwrap", false},
    {&Ui_MainWindow::DisplayAxesCheck, L"DisplayAxes", false},
    {&Ui_MainWindow::ViewMaskCheck, L"ViewMask", false},
    {&Ui_MainWindow::ViewCollidersCheck, L"ViewColliders", false},
    {&Ui_MainWindow::ViewWaitIconCheck, L"ViewWaitIcon", false},
    {&Ui_MainWindow::ReleaseCacheOnTabChangeCheck, L"ReleaseCacheOnTabChange", false},
}};

namespace {

template <typename Value>
void UpdateEditorSetting(const std::wstring& key, const Value& value) {
    bool wasLoaded = false;
    const bool done = NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool loaded) {
        wasLoaded = loaded;
        const pugi::xml_node settings = doc.child("Quintaro").child("EditorSettings");
        if (!loaded || !settings) return false;
        NHelperXML::getOrAddAttribute(settings, key).first.set_value(value);
        return true;
    });
    if (!wasLoaded) {
        ReportSettingsCheck("kmr::NHelperXML::LoadConfigDevFile(config)");
    } else if (!done) {
        ReportSettingsCheck("kmr::NHelperXML::SaveConfigDevFile(config)");
    }
}

} // namespace

void update_config_dev_attribute(const std::wstring& key, bool value) { UpdateEditorSetting(key, value); }

void update_config_dev_attribute(const std::wstring& key, const std::wstring& value) {
    const std::string text = NHelper::WStringToUtf8(value);
    UpdateEditorSetting(key, text.c_str());
}

void MainWindowCtrl::StoreAndApplySwitch(std::size_t index, bool checked) {
    update_config_dev_attribute(kEditorSwitches[index].key, checked);
    if (index == kWordWrapSwitch) {
        _ui()->script_editor->setWordWrapMode(checked ? QTextOption::WordWrap : QTextOption::NoWrap);
        return;
    }
    if (!CoreConnector::Exists()) return;
    // Engine state changes only on the engine thread; the value travels by copy and nobody waits.
    auto& connector = CoreConnector::GetInstance();
    kEngineApply[index](connector, checked);
}

void MainWindowCtrl::RestoreSwitches(const pugi::xml_node& settings) {
    for (const EditorSwitch& entry : kEditorSwitches) {
        // An attribute added here has no value and reads as the default; nothing is saved.
        const pugi::xml_attribute stored = NHelperXML::getOrAddAttribute(settings, entry.key).first;
        // A box that changes state runs its handler, which stores the value and applies it.
        (_ui()->*entry.box)->setChecked(stored.as_bool(entry.defaultValue));
    }
}

void MainWindowCtrl::handle_MusicPlayCheck(bool checked) { StoreAndApplySwitch(0, checked); }
void MainWindowCtrl::handle_BoundingBoxCheck(bool checked) { StoreAndApplySwitch(1, checked); }
void MainWindowCtrl::handle_RealtimePreviewCheck(bool checked) { StoreAndApplySwitch(2, checked); }
void MainWindowCtrl::handle_ScriptWordWrapCheck(bool checked) { StoreAndApplySwitch(kWordWrapSwitch, checked); }
void MainWindowCtrl::handle_DisplayAxesCheck(bool checked) { StoreAndApplySwitch(4, checked); }
void MainWindowCtrl::handle_ViewMaskCheck(bool checked) { StoreAndApplySwitch(5, checked); }
void MainWindowCtrl::handle_ViewCollidersCheck(bool checked) { StoreAndApplySwitch(6, checked); }
void MainWindowCtrl::handle_ViewWaitIconCheck(bool checked) { StoreAndApplySwitch(7, checked); }
void MainWindowCtrl::handle_ReleaseCacheOnTabChangeCheck(bool checked) { StoreAndApplySwitch(8, checked); }

} // namespace KmrEditor
