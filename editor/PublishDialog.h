#pragma once
// The publish dialog: the author picks a destination folder and an export type, then publishes
// the open novel as a game folder or builds a patch for it (Deploy.h does the writing).
//
//   PublishDialog dialog(mainWindow);
//   dialog.exec();
//
// A build runs on a worker thread. Meanwhile the dialog's buttons and its close are off, and the
// worker's progress and result come back through queued signals, so the window keeps painting.
// The worker touches only the file system, the stream loader and the log. Qt thread only.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QDialog>
#include <QString>

#include "editor/Deploy.h"

namespace KmrEditor {

struct Ui_PublishDialog;

class PublishDialog : public QDialog {
    Q_OBJECT
public:
    explicit PublishDialog(QWidget* parent = nullptr);
    ~PublishDialog() override;

    PublishDialog(const PublishDialog&) = delete;
    PublishDialog& operator=(const PublishDialog&) = delete;

    void handle_browse();
    void handle_publish_work();
    void handle_publish_patch();

    // Starts the Linux game folder's build; false when it could not start (no publish folder).
    // The result arrives later through deployFinished.
    bool handle_deploy_cpp_linux();
    // The same for the browser folder (Deploy.h), from the template in the editor folder.
    bool handle_deploy_webgl();

    // True while a build runs on the worker.
    bool IsDeploying() const { return _worker.joinable(); }

    // The form; owned by the dialog.
    Ui_PublishDialog& Form() const { return *_ui; }

    // The steps of a Linux build for a publish folder; tests put a slower list in its place.
    std::function<std::vector<DeployStep>(const std::wstring&)> buildLinuxSteps = deploy_linux_steps;
    std::function<std::vector<DeployStep>(const std::wstring&)> buildWebglSteps = deploy_webgl_steps;

signals:
    // Queued from the worker to the dialog.
    void deployProgress(int value);
    void deployFinished(bool success, const QString& folder);

protected:
    // Closing (the title bar, Escape, "Cancel") waits until a running build has ended.
    void done(int result) override;

private:
    using DeployHandler = std::function<bool()>;

    // Runs `work` on the worker with the dialog's controls off; `work` reports step k of n.
    void StartDeploy(std::function<bool(const std::function<void(int, int)>&)> work, const std::wstring& folder);
    bool StartSteps(const wchar_t* handlerName,
                    const std::function<std::vector<DeployStep>(const std::wstring&)>& buildSteps);
    void OnDeployProgress(int value);
    void OnDeployFinished(bool success, const QString& folder);
    void SetControlsEnabled(bool enabled);
    void OpenGuideLink(const QString& link);

    std::vector<std::string> _exportTypeNames;
    std::unordered_map<std::string, DeployHandler> _deployHandlers;
    std::unique_ptr<Ui_PublishDialog> _ui;
    std::thread _worker;
};

// The publish folder for a destination folder: destination + "/" + the project's folder name +
// "/", backslashes turned into "/". The name is "sysProjectFolder", else "NovelTitle" made into
// one folder name. Empty (after a box owned by `parent` says why) when the destination is
// empty, when there is no name, when "sysProjectFolder" is not one plain folder name, or when
// the folder would lie inside the project's own folder.
std::wstring get_deploy_folder(QWidget* parent, const std::wstring& destination);

// Opens the finished publish folder and the publishing guide's section on what to do next.
void open_deploy_links(const std::wstring& folder);

} // namespace KmrEditor
