/*
 * Refills the editor's information trees from the engine record that CoreConnector holds, and
 * keeps the script completer's word list in step with the command macros. UpdateInfoPanels is the
 * way in: once a redraw is due and the connector's mutex is free, it runs the update_info
 * functions in turn and then clears the flags that asked for them. Each of those reads the record
 * through Record() and refills its tree while a TreeRebuild is alive. The search handlers touch no
 * tree; they raise _panelsRedrawWanted, and the next update reads the search fields itself.
 */
#include <initializer_list>
#include <mutex>
#include <unordered_set>

#include <QCollator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTreeWidget>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/InfoPanels.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "editorlink/CommandIds.h"
#include "editorlink/EditorLink.h"
#include "editorlink/EditorSnapshot.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

// Made once: a collator is costly to build and the sort compares often. Qt compares plainly
// under the C locale and ignores numeric mode there, so that locale collates as English.
const QCollator& NumericCollator() {
    static const QCollator collator = [] {
        // The default locale is read at the first call only, so changing it later does not change
        // the sort order.
        QLocale locale;
        if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        return made;
    }();
    return collator;
}

// Rows of the sorted panels order "item2" before "item10".
class NumberSortedTreeWidgetItem : public QTreeWidgetItem {
public:
    NumberSortedTreeWidgetItem() = default;

    bool operator<(const QTreeWidgetItem& other) const override {
        // A row that is not in a tree yet has no sort column to ask for, so it compares by column
        // 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return NumericCollator().compare(text(column), other.text(column)) < 0;
    }
};

QString Text(const std::wstring& text) { return QString::fromStdWString(text); }
QString Flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The reference points into the connector itself: the connector must exist and its mutex must be
// held while the record is read, as UpdateInfoPanels ensures.
const EditorEngineInfo& Record() { return CoreConnector::GetInstance()._engineInfo; }

// One row with its columns' texts from column 0 on.
template <typename Item = NumberSortedTreeWidgetItem>
Item* MakeRow(std::initializer_list<QString> texts) {
    // The caller owns the row until it is added to a tree or to a parent row, which then deletes
    // it.
    auto* row = new Item();
    int column = 0;
    for (const QString& text : texts) row->setText(column++, text);
    return row;
}

// Clears the tree and keeps sorting and painting off while it is refilled: sorting on every
// insert would make the rebuild quadratic. The header keeps the user's sort column and order.
class TreeRebuild {
public:
    // _sorting takes the tree's setting before the body switches sorting off, so the destructor
    // can put back what was there.
    explicit TreeRebuild(QTreeWidget* tree) : _tree(tree), _sorting(tree->isSortingEnabled()) {
        _tree->setUpdatesEnabled(false);
        _tree->setSortingEnabled(false);
        _tree->clear();
    }
    ~TreeRebuild() {
        // Switching sorting back on sorts the filled tree once by the header's column. Painting
        // comes back after that, so the unsorted rows are never drawn.
        _tree->setSortingEnabled(_sorting);
        _tree->setUpdatesEnabled(true);
    }
    TreeRebuild(const TreeRebuild&) = delete;
    TreeRebuild& operator=(const TreeRebuild&) = delete;

private:
    QTreeWidget* _tree;
    bool _sorting;
};

// "<command name>: true|false", the command named as the command file calls it now.
void SetStateLine(QLabel* label, kmr::CommandId command, bool flag, bool redWhen) {
    // The name stays empty without a connector or a catalog, and the label then starts at the
    // colon.
    std::wstring name;
    if (CoreConnector::Exists()) {
        if (const auto catalog = CoreConnector::GetInstance().Catalog()) name = catalog->Name(command);
    }
    label->setText(Text(TryFormat(name + L": {}", flag)));
    // redWhen is the value that deserves notice: the macro line passes false and turns red when
    // macros are off, the input line passes true and turns red when input is locked.
    label->setStyleSheet(flag == redWhen ? QStringLiteral("QLabel { color : red; }")
                                         : QStringLiteral("QLabel { color : black; }"));
}

// An empty field gives a pattern that matches every name; an invalid one matches none.
QRegularExpression SearchPattern(const QLineEdit* field) {
    return QRegularExpression(field->text(), QRegularExpression::CaseInsensitiveOption);
}

using SortPointCounts = std::unordered_map<float, int>;

// Counts how many nodes below this one share each exact z, at any depth. Two nodes at z 0.5 in
// different branches give counts[0.5] == 2. The node passed in is not counted itself.
void count_sort_points(const ObjInfo& node, SortPointCounts& counts) {
    for (const ObjInfo& child : node.children) {
        if (child.has_point) ++counts[child.point.z];
        count_sort_points(child, counts);
    }
}

// Adds a row for each child whose name matches or that has a kept row below it, and returns
// whether it added any. With the pattern "btn", a "menu" holding "btn_ok" stays as the path to it,
// while a "logo" with no match below is dropped.
bool add_objinfo_items(Ui_MainWindow& form, const QRegularExpression& pattern, QTreeWidgetItem* parent,
                       const ObjInfo& node, const SortPointCounts& counts) {
    bool attached = false;
    for (const ObjInfo& child : node.children) {
        const bool matched = pattern.match(Text(child.name)).hasMatch();
        auto* row = new NumberSortedTreeWidgetItem();
        row->setText(0, Text(child.name));
        row->setText(1, Text(child.type_name));
        if (child.has_point) {
            row->setText(2, QString::asprintf("%f", child.point.x));
            row->setText(3, QString::asprintf("%f", child.point.y));
            row->setText(4, QString::asprintf("%f", child.point.z));
            const auto found = counts.find(child.point.z);
            // Blue marks a z that another node shares. The counts cover the whole scene, so the
            // other node may be one the search has hidden.
            if (found != counts.end() && found->second > 1) row->setForeground(4, QBrush(Qt::blue));
        }
        row->setText(5, Text(fmt::format(L"{} ({})", child.screenspace_name, child.screenspace_index)));
        row->setText(6, Text(child.created_at));
        // The children go first, onto a row still outside the tree, because their result decides
        // whether this row is kept.
        const bool kept = add_objinfo_items(form, pattern, row, child, counts);
        if (matched || kept) {
            // Only the outermost call has no parent, so the root's children become top-level rows
            // and the root gets none.
            if (parent) {
                parent->addChild(row);
            } else {
                form.kmr_objs_tree->addTopLevelItem(row);
            }
            attached = true;
        } else {
            // Nothing was attached below this row, so no kept row is lost with it.
            delete row;
        }
    }
    return attached;
}

// Lists and maps unfold into one child row per element, to any depth; other values add nothing. A
// list holding 5 and a list of 7 gives the rows "0" and "1", with a row "0" for the 7 under "1".
void add_token_children(QTreeWidgetItem* row, const Calc::TokenPtr& value, const kmr::VNVar& variable) {
    if (!value) return;
    const QString range = Text(variable.RangeStr());
    const auto addChild = [&](const QString& key, const Calc::TokenPtr& element) {
        // An element without a token still gets its row, with an empty value. The range is that of
        // the whole variable, repeated at every level.
        auto* child = MakeRow({key, element ? Text(NHelper::StripQuotes(element->ToString())) : QString(), range});
        row->addChild(child);
        add_token_children(child, element, variable);
    };
    if (value->type == Calc::TokenType::LIST) {
        const auto& list = static_cast<const Calc::ListToken&>(*value).list;
        for (std::size_t i = 0; i < list.size(); ++i) addChild(QString::number(i), list[i]);
    } else if (value->type == Calc::TokenType::HASH_MAP) {
        for (const auto& [key, element] : static_cast<const Calc::HashMapToken&>(*value).map) {
            addChild(Text(key), element);
        }
    }
}

void AddVariableRows(QTreeWidget* tree, const QRegularExpression& pattern, bool everything,
                     const std::unordered_map<std::wstring, kmr::VNVar>& vars) {
    for (const auto& [name, variable] : vars) {
        // The search looks at variable names only; a match inside a list or map does not bring its
        // variable in.
        if (!everything && !pattern.match(Text(name)).hasMatch()) continue;
        auto* row = MakeRow(
            {Text(name), Text(variable.GetString()), Text(variable.RangeStr()), Text(variable.created_at)});
        tree->addTopLevelItem(row);
        add_token_children(row, variable.value, variable);
    }
}

} // namespace

// Compares the macros with the names seen last time and edits the word list by the difference.
// _completerMacroNames holds every macro name seen, _completerMacroWords only those this function
// added. If the list already has "wait" when a macro "wait" appears, only the first set gets it,
// and the word survives the macro's removal.
void SyncCompleterMacroNames(QStringListModel& model, EditorInfo& info, const kmr::ScriptVars::MacroRes& commandMacros) {
    std::unordered_set<std::wstring> names;
    for (const auto& entry : commandMacros) names.insert(entry.first);
    std::vector<std::wstring> added;
    std::vector<std::wstring> removed;
    for (const auto& name : names) {
        if (!info._completerMacroNames.contains(name)) added.push_back(name);
    }
    for (const auto& name : info._completerMacroNames) {
        if (!names.contains(name)) removed.push_back(name);
    }
    // setStringList resets the model, so the list is left alone when no name came or went.
    if (!added.empty() || !removed.empty()) {
        QStringList words = model.stringList();
        for (const auto& name : added) {
            // A word the list has already (a command of that name) is not the macro's to remove.
            if (words.contains(Text(name))) continue;
            words.append(Text(name));
            info._completerMacroWords.insert(name);
        }
        for (const auto& name : removed) {
            if (info._completerMacroWords.erase(name) > 0) words.removeOne(Text(name));
        }
        words.removeDuplicates();
        model.setStringList(words);
    }
    info._completerMacroNames = std::move(names);
}

void update_info_scripts(Ui_MainWindow& form) {
    const EditorEngineInfo& record = Record();
    QTreeWidget* tree = form.kmr_script_tree;
    {
        // The inner block ends the rebuild before the completer's part, which may return early.
        TreeRebuild rebuild(tree);
        for (const ParserInfo& parser : record.parsers) {
            auto* row = MakeRow({QString::number(parser.index), Text(parser.name), QString::number(parser.readlineno),
                                 Text(parser.state), Text(parser.id_text), Text(parser.created_at)});
            for (const auto& [name, variable] : parser.vars) {
                row->addChild(MakeRow({Text(name), Text(variable.GetString())}));
            }
            tree->addTopLevelItem(row);
        }
    }

    // Macros made during test play reach the completer once play ends.
    if (KmrCoreConnector::IsTestPlaying() || !MainWindowCtrl::Exists()) return;
    auto* model = form.script_editor->completer()
                      ? qobject_cast<QStringListModel*>(form.script_editor->completer()->model())
                      : nullptr;
    if (!model) return;
    SyncCompleterMacroNames(*model, MainWindowCtrl::GetInstance()._editorInfo, record.command_macros.Get());
}

void update_info_macros(Ui_MainWindow& form) {
    const EditorEngineInfo& record = Record();
    SetStateLine(form.kmr_macro_label, kmr::CommandId::macroApply, record.using_macros, false);
    TreeRebuild rebuild(form.kmr_macro_tree);
    // A key present in both tables gets two rows.
    for (const auto* table : {&record.command_macros.Get(), &record.macros.Get()}) {
        for (const auto& [key, macro] : *table) {
            form.kmr_macro_tree->addTopLevelItem(MakeRow({Text(key), Text(macro.result), Text(macro.created_at)}));
        }
    }
}

void update_info_entities(Ui_MainWindow& form) {
    const EditorEngineInfo& record = Record();
    // The scene itself belongs to the engine thread; the snapshot says whether it had its root.
    if (!record.root_found) kmr::ReportFailedCheck("root", __FILE__, __LINE__, __func__, std::string());
    QTreeWidget* tree = form.kmr_objs_tree;
    {
        // Sorting and painting are back on before the rows are expanded below.
        TreeRebuild rebuild(tree);
        SortPointCounts counts;
        count_sort_points(record.root_info, counts);
        add_objinfo_items(form, SearchPattern(form.objsearch_term), nullptr, record.root_info, counts);
    }
    // Clearing the tree lost the expanded state, so it is set again after each refill. Rows that
    // cannot be collapsed by hand keep every search hit in view.
    tree->expandAll();
    tree->setItemsExpandable(false);
}

void update_info_screenspaces(Ui_MainWindow& form) {
    TreeRebuild rebuild(form.kmr_screen_tree);
    int level = 0;
    // The level is the position in the record's list, counted from 0.
    for (const auto& space : Record().screen_spaces.Get()) {
        form.kmr_screen_tree->addTopLevelItem(MakeRow({QString::number(level++), Text(space.name),
                                                       Flag(space.can_ignore_on_return_to_main),
                                                       Text(space.created_at)}));
    }
}

void update_info_variables(Ui_MainWindow& form) {
    const EditorEngineInfo& record = Record();
    QTreeWidget* tree = form.kmr_var_tree;
    {
        TreeRebuild rebuild(tree);
        const QRegularExpression pattern = SearchPattern(form.varsearch_term);
        // An empty field skips the matching altogether.
        const bool everything = form.varsearch_term->text().isEmpty();
        AddVariableRows(tree, pattern, everything, record.user_vars.Get());
        AddVariableRows(tree, pattern, everything, record.parser_vars);
    }
    tree->expandAll();
    tree->setItemsExpandable(false);
}

void update_info_keytriggers(Ui_MainWindow& form) {
    const EditorEngineInfo& record = Record();
    SetStateLine(form.kmr_input_label, kmr::CommandId::inputLock, record.input_locked, true);
    TreeRebuild rebuild(form.kmr_keytrigger_tree);
    for (const auto& [space, keys] : record.key_triggers) {
        for (const auto& [key, triggers] : keys) {
            // One lookup serves all triggers of the key; a key with no recorded state shows an
            // empty cell.
            const auto state = record.key_states.find(key);
            for (const auto& [keystate, trigger] : triggers) {
                // An entry without a function to call gets no row.
                if (trigger.trigger_function.empty()) continue;
                // Plain rows: this panel sorts by Qt's own text order.
                form.kmr_keytrigger_tree->addTopLevelItem(MakeRow<QTreeWidgetItem>(
                    {Text(key), Text(KmrCoreConnector::KeyStateToString(keystate)), Text(trigger.trigger_function),
                     state == record.key_states.end() ? QString() : Text(state->second), Text(trigger.created_at)}));
            }
        }
    }
}

void update_info_collisions(Ui_MainWindow& form) {
    const EditorEngineInfo& record = Record();
    SetStateLine(form.kmr_collision_label, kmr::CommandId::runPhysics, record.run_physics, false);
    TreeRebuild rebuild(form.kmr_collision_tree);
    for (const CollisionCheckInfo& check : record.collision_checks) {
        form.kmr_collision_tree->addTopLevelItem(MakeRow({Text(check.group_a), Text(check.group_b), Text(check.type),
                                                          Text(check.trigger_condition), Text(check.command)}));
    }
}

void MainWindowCtrl::UpdateInfoPanels() {
    if (!CoreConnector::Exists()) return;
    CoreConnector& connector = CoreConnector::GetInstance();
    // While jobs are still queued the redraw waits; the flags are untouched, so a later call does
    // it.
    if (!connector.GetQueue().IsEmpty()) return;
    if (!connector.IsInfoUpdated() && !_panelsRedrawWanted) return;
    // Only tried, never waited for, so a busy mutex cannot stall the caller.
    std::unique_lock lock(connector._mutex, std::try_to_lock);
    // A snapshot is being written: the flags stay set and the next update tries again.
    if (!lock.owns_lock()) return;
    Ui_MainWindow& form = *_ui();
    update_info_scripts(form);
    update_info_macros(form);
    update_info_entities(form);
    update_info_screenspaces(form);
    update_info_variables(form);
    update_info_keytriggers(form);
    update_info_collisions(form);
    // Cleared after every panel has read the record and with the lock still held, so a snapshot
    // written next raises its flag anew.
    connector.ClearInfoUpdated();
    _panelsRedrawWanted = false;
}

// A half-typed pattern such as "(" is invalid and asks for no redraw, so the panels keep their
// last result.
void MainWindowCtrl::handle_objsearch_changed(const QString& text) {
    // Only a redraw of this side: a snapshot the engine still owes stays requested.
    if (QRegularExpression(text, QRegularExpression::CaseInsensitiveOption).isValid()) _panelsRedrawWanted = true;
}

// One flag redraws all panels, so both search fields can share the handler; the text passed here
// serves only the validity test.
void MainWindowCtrl::handle_varsearch_changed(const QString& text) { handle_objsearch_changed(text); }

} // namespace KmrEditor
