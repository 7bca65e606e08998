#pragma once
// The insert-command column beside the script editor: one row per button, saying what the
// button asks the author for and which command text it writes above the cursor's line. The
// buttons, their captions and the live-preview objects all read this one table.
//
//   const InsertCommandRow* row = FindInsertCommandRow("btn_cmd_bg");
//   InsertValues values;  values.files = {L"a.png"};  values.objectName = L"id0";
//   FormatInsertSnippet(*row, catalog, values);   // "~bg0 id0 a.png | .fadein id0 600 a3"
//
// Command names and option words come from the connector's CommandCatalog, never from the
// engine's table: everything here except the engine-job hand-over is Qt thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QToolButton;

namespace kmr {
enum class CommandId : std::int32_t;
}

namespace KmrEditor {

class CoreConnector;
class MainWindowCtrl;
struct CommandCatalog;
struct Ui_MainWindow;

// The name the insert menu's engine jobs give the live preview object.
extern const std::wstring kControlledObjName;
// Written after the fade-in command's name in the templates that fade their object in.
extern const std::wstring kFadeInArgs;

enum class InsertBehaviour {
    simple,         // the template alone
    filePicked,     // one resource file, then the template
    sky,            // exactly six image files
    mouseCursor,    // one image file; the template is an editor string
    previewObject,  // placed in the preview first (the live-preview objects)
};

// One placeholder value of a template.
struct InsertValue {
    enum class Kind {
        command,       // the current name of `command`
        editorString,  // the editor string of key `text`
        option,        // the command file's word for option key `text`
        text,          // `text` as it is
        number,        // `number` in decimal
        file,          // picked file number `number` (0 the first picker's)
        newName,       // a new object name
        x,
        y,
        z,
        scale,
        fadeInArgs,
    };
    Kind kind;
    kmr::CommandId command{};
    const wchar_t* text = nullptr;
    int number = 0;
};

struct InsertCommandRow {
    const char* objectName;
    QToolButton* Ui_MainWindow::*button;
    // The caption: the current name of `captionCommand`, or the editor string `captionKey`.
    kmr::CommandId captionCommand;
    const wchar_t* captionKey;
    InsertBehaviour behaviour;
    // The resource folders of the pickers (below the data directory), in the order they open;
    // each picker's title is its editor string key when set, else "Open File".
    struct Picker {
        const wchar_t* folder;
        const wchar_t* titleKey;
        const wchar_t* title;
    };
    std::vector<Picker> pickers;
    // Preview rows: 1 position, 2 scale (what the placement offers and the instructions say);
    // the movie is placed without instructions.
    int placementModes;
    bool showsInstructions;
    // fmt's wide format syntax, "{}" or positional "{0}"; no trailing line break.
    const wchar_t* format;
    std::vector<InsertValue> values;

    bool NeedsNewObjectName() const;
};

// The 41 rows, top to bottom of the column.
const std::vector<InsertCommandRow>& InsertCommandRows();
// Null for a name that is no insert button.
const InsertCommandRow* FindInsertCommandRow(std::string_view objectName);

// What one press has gathered for its template.
struct InsertValues {
    std::vector<std::wstring> files;
    std::wstring objectName;
    int x = 0;
    int y = 0;
    int z = 0;
    int scale = 0;
};

// The row's template filled in. A missing option key writes "unknown_option" (after the
// catalog's failed check); the mouse-cursor row's string-table template is formatted
// forgivingly (inserted as written, with an error logged, when it is no valid format).
std::wstring FormatInsertSnippet(const InsertCommandRow& row, const CommandCatalog& catalog, const InsertValues& values);

// Every "id<n>" that stands as a whole word in the script text.
std::unordered_set<std::wstring> ObjectIdWords(std::wstring_view script);
// "id" and the lowest number that is neither an object of the scene nor written in the script;
// "invalid_name" (after an error in the log) when every number is taken.
std::wstring FreeObjectName(const std::unordered_set<std::wstring>& sceneNames,
                            const std::unordered_set<std::wstring>& scriptNames);

// Engine thread: every "id<n>" that names an object of the current scene.
std::unordered_set<std::wstring> SceneObjectIds();

// The Qt thread's copy of the command table; null, after a failed check, when the engine never
// gave one.
std::shared_ptr<const CommandCatalog> CurrentInsertCatalog();

// Why a picked file name cannot go into a command line unquoted (script syntax that would cut,
// expand or split the line), or empty when it can.
std::wstring InsertFileNameRefusal(const std::wstring& path);

// The engine-job hand-over of the insert menu. The job runs on the engine thread in press
// order; its future is dropped, and what it throws is caught and logged by the queue.
void QueueInsertEngineJob(CoreConnector& connector, std::function<void()> job);
// Any thread: `followUp` runs on the Qt thread at each periodic update until it answers true.
// It is given the controller of that moment and is dropped unrun when there is none; test
// play's error answer drops it too.
void PostInsertFollowUp(CoreConnector& connector, std::function<bool(MainWindowCtrl&)> followUp);

// The preview footer's text while the author places a preview object: the position and scale
// hints that `modes` asks for (1 position, 2 scale), then the confirm hint. Qt thread.
void ShowPlacementInstructions(Ui_MainWindow* form, int modes);

} // namespace KmrEditor
