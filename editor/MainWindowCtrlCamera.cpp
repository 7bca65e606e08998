// The player's and the free camera: the switch, reset, speed and pose of the free camera. The
// camera manager belongs to the engine thread, so every change is one of the connector's jobs; what the tab shows and writes into the script comes from the status record, whose
// free-camera values the engine thread copies in one step.

#include <cmath>

#include <QIntValidator>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editorlink/CommandIds.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

constexpr int kMaxFreeCameraSpeed = 500;

// Queues `job` for the engine's free camera; nobody waits.
void PushCameraJob(FreeCameraJob job) {
    if (CoreConnector::Exists()) CoreConnector::GetInstance().QueueFreeCamera(job);
}

} // namespace

void MainWindowCtrl::SetUpSpeedField(Ui_MainWindow& form) {
    _speedValidator = new QIntValidator(0, kMaxFreeCameraSpeed, this);
    form.kmr_freecamera_speed->setValidator(_speedValidator);
    if (!CoreConnector::Exists() || !CoreConnector::GetInstance().IsEngineReady()) return;
    // The engine's current speed, not the last status copy, which may predate the project's
    // start-up; an engine that does not answer in time leaves the field as it is.
    const std::optional<float> current = CoreConnector::GetInstance().FreeCameraSpeedNow();
    if (!current) return;
    const float speed = *current;
    // Blocked: the handler would send the whole-number text back and drop the engine's fraction.
    const QSignalBlocker blocker(form.kmr_freecamera_speed);
    form.kmr_freecamera_speed->setText(QString::number(static_cast<long long>(std::trunc(speed))));
}

void MainWindowCtrl::handle_camera_player() {
    PushCameraJob(FreeCameraJob::disable);
    UpdatePreviewStatusLabel();
}

void MainWindowCtrl::handle_camera_free() {
    PushCameraJob(FreeCameraJob::enable);
    UpdatePreviewStatusLabel();
    ShowCommandHelp(_freeCameraHelpIndex);
}

void MainWindowCtrl::handle_freecamera_reset() {
    PushCameraJob(FreeCameraJob::reset);
}

void MainWindowCtrl::handle_freecamera_speed_edit(const QString& text) {
    // The validator lets an empty text or "600" through while the author types; only a whole
    // number in range reaches the engine.
    QString candidate = text;
    int position = 0;
    if (!_speedValidator || _speedValidator->validate(candidate, position) != QValidator::Acceptable) return;
    bool ok = false;
    const double speed = text.toDouble(&ok);
    if (!ok) return;
    if (CoreConnector::Exists()) CoreConnector::GetInstance().QueueFreeCameraSpeed(static_cast<float>(speed));
}

void MainWindowCtrl::moveFreeCameraToPlayer() {
    PushCameraJob(FreeCameraJob::copyFromCamera);
}

std::wstring MainWindowCtrl::FreeCameraPoseLine(const CommandCatalog* catalog, const FreeCameraStatus& status) {
    if (!catalog) return {};
    const std::wstring& name = status.cameraName;
    const auto& p = status.position;
    const auto& r = status.rotation;
    return fmt::format(L"~{} {} {} {} {} | {} {} {} | {} {} {} | {} {} {}", catalog->Name(kmr::CommandId::movexyr), name,
                       p[0], p[1], p[2], catalog->Name(kmr::CommandId::rotatex), name, r[0],
                       catalog->Name(kmr::CommandId::rotatey), name, r[1], catalog->Name(kmr::CommandId::rotatez), name,
                       r[2]);
}

void MainWindowCtrl::applyFreeCameraToScript() {
    const auto catalog = CoreConnector::CurrentCatalog();
    KMR_CHECK(catalog);
    if (!catalog || !CoreConnector::Exists()) return;
    InsertScriptSnippet(FreeCameraPoseLine(catalog.get(), CoreConnector::GetInstance().Status().FreeCamera()), _ui());
}

void MainWindowCtrl::update_info_freecamera(const FreeCameraStatus& status) {
    QTreeWidget* tree = _ui()->kmr_freecamera_properties;
    const auto catalog = CoreConnector::CurrentCatalog();
    const auto commandName = [&catalog](kmr::CommandId id) {
        return catalog ? QString::fromStdWString(catalog->Name(id)) : QString();
    };
    const std::pair<QString, float> rows[] = {
        {QStringLiteral("x"), status.position[0]},
        {QStringLiteral("y"), status.position[1]},
        {QStringLiteral("z"), status.position[2]},
        {commandName(kmr::CommandId::rotatex), status.rotation[0]},
        {commandName(kmr::CommandId::rotatey), status.rotation[1]},
        {commandName(kmr::CommandId::rotatez), status.rotation[2]},
    };
    tree->clear();
    for (const auto& [name, value] : rows) {
        auto* item = new QTreeWidgetItem(tree);
        item->setText(0, name);
        item->setText(1, QString::asprintf("%f", static_cast<double>(value)));
    }
}

} // namespace KmrEditor
