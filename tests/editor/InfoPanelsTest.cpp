// The information panels rebuilt from hand-built snapshot records, the completer's macro words
// and the search fields. The connector's engine never starts: the test fills its record.

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QStringListModel>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/InfoPanels.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "script/CommandTable.h"
#include "vars/Token.h"

namespace KmrEditor::test {
namespace {

// Builds a snapshot node without a position: has_point keeps its default, which is how the object
// "d" below ends up with empty coordinate cells. The children are taken by value and moved in, so
// nested calls can spell out a whole tree in one expression.
ObjInfo Obj(const std::wstring& name, std::vector<ObjInfo> children = {}) {
    ObjInfo info;
    info.name = name;
    info.type_name = L"empty";
    info.children = std::move(children);
    return info;
}

// Fixes x and y and leaves z to the caller, because the depth is what the colouring compares.
// has_point has to be set along with the point, since the panel goes by the flag to tell a placed
// object from an unplaced one.
ObjInfo Placed(const std::wstring& name, float z) {
    ObjInfo info = Obj(name);
    info.point = {1.5f, -2.0f, z};
    info.has_point = true;
    return info;
}

// Column texts of the top-level rows, children in brackets.
QString Rows(const QTreeWidgetItem* parent, int column = 0) {
    // Walks the children depth first and recurses into each row that has some. A root holding
    // "outer" with the child "middle", which holds "Target", gives "outer[middle[Target]]"; a leaf
    // gets no brackets, and a tree without rows gives an empty string.
    QStringList parts;
    for (int i = 0; i < parent->childCount(); ++i) {
        const QTreeWidgetItem* row = parent->child(i);
        QString text = row->text(column);
        if (row->childCount() > 0) text += "[" + Rows(row, column) + "]";
        parts << text;
    }
    return parts.join(' ');
}
// The invisible root is the Qt parent of the top-level items, so they go through the same
// recursion as any other children.
QString Rows(const QTreeWidget* tree, int column = 0) { return Rows(tree->invisibleRootItem(), column); }

class InfoPanelsTest : public EditorWindowTest {
protected:
    // The play flag is reached through CoreVars() and not through the fixture, so a value set by
    // an earlier test could still be there. It is reset before each test, because the scripts
    // panel leaves the completer alone while the flag is set.
    void SetUp() override {
        EditorWindowTest::SetUp();
        kmr::CoreHelper::CoreVars().gameplaymode.store(false);
        window = std::make_unique<MainWindow>();
        CoreConnector::CreateInstance();
    }

    CoreConnector& Connector() { return CoreConnector::GetInstance(); }
    // Hands out the connector's own record, not a copy, so a test's edits are what the next
    // update_info_* call reads. It takes no lock; that holds as long as no other thread uses the
    // record at the same moment.
    EditorEngineInfo& Record() { return Connector()._engineInfo; }
};

// Compares digits by value: as plain text "10" would come before "9" and "item10" before "item2".
// The two rows named "same" differ in their type name alone, which makes their relative order
// visible in column 1.
TEST_F(InfoPanelsTest, RowsSortAsNumbersAndEqualTextsKeepTheirOrder) {
    QTreeWidget* tree = Form().kmr_objs_tree;
    ObjInfo first = Obj(L"same");
    first.type_name = L"first";
    ObjInfo second = Obj(L"same");
    second.type_name = L"second";
    // The input order matches neither sort direction, so a panel that merely copied the record
    // would fail both checks. "first" stands before "second", which is the order a stable sort has
    // to keep.
    Record().root_info = Obj(L"", {Obj(L"item10"), Obj(L"10"), first, Obj(L"item2"), Obj(L"9"), second});
    tree->sortByColumn(0, Qt::AscendingOrder);
    update_info_entities(Form());
    EXPECT_EQ(Rows(tree), "9 10 item2 item10 same same");
    // Neither of two equal texts is less than the other, so a stable sort keeps them in order.
    EXPECT_EQ(tree->topLevelItem(4)->text(1), "first");
    EXPECT_EQ(tree->topLevelItem(5)->text(1), "second");

    // The user's sort order survives a rebuild.
    tree->sortByColumn(0, Qt::DescendingOrder);
    update_info_entities(Form());
    EXPECT_EQ(Rows(tree), "same same item10 item2 10 9");
    // Still "first" in descending order: the comparison is turned round, not the finished list.
    // Reversing the ascending result would put "second" on top.
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "first");
}

// The search is an unanchored pattern that ignores case. A row stays if it matches or if something
// below it does, so "TARG" keeps "outer" and "middle" for the sake of "Target" and drops "other"
// with its child.
TEST_F(InfoPanelsTest, ObjectSearchKeepsTheAncestorsOfAMatch) {
    Record().root_info = Obj(L"", {Obj(L"outer", {Obj(L"middle", {Obj(L"Target")})}),
                                   Obj(L"other", {Obj(L"nomatch")})});
    struct Case {
        const char* search;
        const char* rows;
    };
    const Case cases[] = {
        {"", "outer[middle[Target]] other[nomatch]"},
        {"TARG", "outer[middle[Target]]"},
        {"^o", "outer other"},
        {"nothing", ""},
        {"[", ""},  // an invalid pattern matches nothing
    };
    // All cases share one record, so filtering must leave the snapshot untouched: "^o" has to find
    // "other" again after "TARG" hid it. "^o" also shows that a matching parent does not bring
    // along children that fail the pattern.
    for (const Case& c : cases) {
        Form().objsearch_term->setText(c.search);
        update_info_entities(Form());
        EXPECT_EQ(Rows(Form().kmr_objs_tree), c.rows) << c.search;
    }
    // With this off, Qt does not let the user fold or unfold rows, so a match deep in the tree
    // cannot be hidden under its ancestors by a click.
    EXPECT_FALSE(Form().kmr_objs_tree->itemsExpandable());
}

// The depth cell turns blue when at least two placed objects have the same z. Here "a" and "b"
// share 0.5 and are marked, while "c" is alone at 1.0 and keeps the default brush.
TEST_F(InfoPanelsTest, ObjectColumnsAndSharedDepthsInBlue) {
    ObjInfo located = Placed(L"a", 0.5f);
    located.screenspace_name = L"main";
    located.screenspace_index = 2;
    located.created_at = L"start.txt:4";
    Record().root_info = Obj(L"", {located, Placed(L"b", 0.5f), Placed(L"c", 1.0f), Obj(L"d")});
    QTreeWidget* tree = Form().kmr_objs_tree;
    // Sorting by name fixes the rows as a, b, c, d, so the indices 0 to 3 below can stand for the
    // objects.
    tree->sortByColumn(0, Qt::AscendingOrder);
    update_info_entities(Form());
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    const auto row = [&](int i) { return tree->topLevelItem(i); };
    EXPECT_EQ(row(0)->text(2), "1.500000");
    EXPECT_EQ(row(0)->text(3), "-2.000000");
    EXPECT_EQ(row(0)->text(4), "0.500000");
    // The screen space's name and index share one cell, "main" and 2 becoming "main (2)".
    EXPECT_EQ(row(0)->text(5), "main (2)");
    EXPECT_EQ(row(0)->text(6), "start.txt:4");
    EXPECT_EQ(row(0)->foreground(4).color(), QColor(Qt::blue));
    EXPECT_EQ(row(1)->foreground(4).color(), QColor(Qt::blue));
    // NoBrush is what Qt reports for an item whose foreground was never set, so this tells an
    // uncoloured cell from one painted in some other colour.
    EXPECT_EQ(row(2)->foreground(4).style(), Qt::NoBrush);
    // No point: no position, and not counted.
    EXPECT_TRUE(row(3)->text(2).isEmpty() && row(3)->text(3).isEmpty() && row(3)->text(4).isEmpty());
}

// Containers unfold into child rows: list elements are named by their index and map entries by
// their key. The map holds a list, so "table" reaches two levels down as "table[k[0]]".
TEST_F(InfoPanelsTest, VariablesWithListAndMapChildren) {
    auto list = std::make_shared<Calc::ListToken>();
    list->list = {std::shared_ptr<Calc::Token>(Calc::Token::MakeString(L"hello")),
                  std::make_shared<Calc::Token>(2.0), std::make_shared<Calc::Token>(true)};
    auto inner = std::make_shared<Calc::ListToken>();
    inner->list = {std::shared_ptr<Calc::Token>(Calc::Token::MakeString(L"deep"))};
    auto map = std::make_shared<Calc::HashMapToken>();
    map->map[L"k"] = inner;
    // Built around an empty string first and then given the token as its value; the constructor
    // call is there to set the range.
    kmr::VNVar listVar(L"", kmr::VNVarRange::TEMP_GLOBAL);
    listVar.value = list;
    kmr::VNVar mapVar(L"", kmr::VNVarRange::DATA);
    mapVar.value = map;
    kmr::ScriptVars::UserVars users{{L"items", listVar}, {L"table", mapVar}};
    Record().user_vars = kmr::CopyOnWrite<kmr::ScriptVars::UserVars>(users);
    // Parser variables come from a separate field of the record but land in the same tree, sorted
    // in among the user variables: "local" stands between "items" and "table".
    Record().parser_vars = {{L"local", kmr::VNVar(L"x", kmr::VNVarRange::TEMP_LOCAL)}};
    QTreeWidget* tree = Form().kmr_var_tree;
    tree->sortByColumn(0, Qt::AscendingOrder);
    update_info_variables(Form());
    EXPECT_EQ(Rows(tree), "items[0 1 2] local table[k[0]]");
    const QTreeWidgetItem* items = tree->topLevelItem(0);
    EXPECT_EQ(items->child(0)->text(1), "hello");
    // The number token 2.0 is shown without a fraction, unlike the coordinates in the object tree,
    // which are printed with six decimals.
    EXPECT_EQ(items->child(1)->text(1), "2");
    // An element has no range of its own, so its row repeats the range of the variable that holds
    // it.
    EXPECT_EQ(items->child(0)->text(2), QString::fromStdWString(listVar.RangeStr()));
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->child(0)->text(1), "deep");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "x");

    // The search filters names; an invalid pattern shows nothing.
    Form().varsearch_term->setText("TAB");
    update_info_variables(Form());
    // "k" and "0" do not contain "TAB" and are shown all the same: the pattern is tried on the
    // variable's name, and a match keeps everything below it. The object search, by contrast, also
    // filters the children.
    EXPECT_EQ(Rows(tree), "table[k[0]]");
    Form().varsearch_term->setText("[");
    update_info_variables(Form());
    EXPECT_EQ(Rows(tree), "");
}

// The number under each key selects the event text: 0 is shown as "down", and 7, which has no
// text, as "unknown". Three entries give two rows, since the one for "b" has an empty function
// name.
TEST_F(InfoPanelsTest, KeyTriggersScreenSpacesAndCollisions) {
    KmrCoreConnector::KeyTable keys;
    keys[L"a"][0] = {L"on_a", L"start.txt:1"};
    keys[L"a"][7] = {L"odd", L"start.txt:2"};
    keys[L"b"][3] = {L"", L"start.txt:3"};  // no function: no row
    Record().key_triggers = {{L"main", keys}};
    Record().key_states = {{L"a", L"pressed"}};
    QTreeWidget* triggers = Form().kmr_keytrigger_tree;
    // Sorted by the event column, which puts "down" before "unknown" and so fixes the order for
    // the checks on the other columns.
    triggers->sortByColumn(1, Qt::AscendingOrder);
    update_info_keytriggers(Form());
    ASSERT_EQ(triggers->topLevelItemCount(), 2);
    EXPECT_EQ(Rows(triggers, 1), "down unknown");
    EXPECT_EQ(Rows(triggers, 2), "on_a odd");
    // The state is looked up by key name, so both rows of "a" show the same one.
    EXPECT_EQ(Rows(triggers, 3), "pressed pressed");
    EXPECT_EQ(Rows(triggers, 4), "start.txt:1 start.txt:2");

    kmr::ScreenVars::ScreenSpaceStack stack{{L"bottom", -1, true, L"a"}, {L"mid", -1, false, L"b"},
                                         {L"top", -1, true, L"c"}};
    Record().screen_spaces = kmr::CopyOnWrite<kmr::ScreenVars::ScreenSpaceStack>(stack);
    update_info_screenspaces(Form());
    // The first column is the position in the stack, counted from the bottom, and the rows follow
    // the stack's own order.
    EXPECT_EQ(Rows(Form().kmr_screen_tree, 0), "0 1 2");
    EXPECT_EQ(Rows(Form().kmr_screen_tree, 1), "bottom mid top");
    EXPECT_EQ(Rows(Form().kmr_screen_tree, 2), "true false true");

    Record().collision_checks = {{L"ga", L"gb", L"enter", L"the_command", L"the_condition"}};
    update_info_collisions(Form());
    const QTreeWidgetItem* check = Form().kmr_collision_tree->topLevelItem(0);
    ASSERT_NE(check, nullptr);
    // The record holds the command before the condition, while the panel shows the condition
    // first. Five different texts make any swap of columns visible.
    const QStringList expected{"ga", "gb", "enter", "the_condition", "the_command"};
    for (int column = 0; column < expected.size(); ++column) EXPECT_EQ(check->text(column), expected[column]);
}

// Each line is built from the catalog's name for a command plus the flag, so a renamed command
// shows up under its new name. Red marks macros switched off but input switched on as locked; the
// two flags are coloured the opposite way round.
TEST_F(InfoPanelsTest, StateLinesNameTheCommandAndShowTheFlag) {
    auto catalog = std::make_shared<CommandCatalog>();
    // Names are indexed by command id, so the vector has to reach as far as the highest id used
    // here. The ids in between keep empty names.
    catalog->names.resize(static_cast<std::size_t>(kmr::CommandId::runPhysics) + 1);
    catalog->names[static_cast<std::size_t>(kmr::CommandId::macroApply)] = L"macroApply";
    catalog->names[static_cast<std::size_t>(kmr::CommandId::inputLock)] = L"inputLock";
    // The name becomes part of the format string, where an unmatched brace makes the whole string
    // invalid.
    catalog->names[static_cast<std::size_t>(kmr::CommandId::runPhysics)] = L"run{Physics";
    Connector().SetCatalog(catalog);
    Record().using_macros = false;
    Record().input_locked = true;
    Record().run_physics = true;
    update_info_macros(Form());
    update_info_keytriggers(Form());
    update_info_collisions(Form());
    EXPECT_EQ(Form().kmr_macro_label->text(), "macroApply: false");
    EXPECT_EQ(Form().kmr_macro_label->styleSheet(), "QLabel { color : red; }");
    EXPECT_EQ(Form().kmr_input_label->text(), "inputLock: true");
    EXPECT_EQ(Form().kmr_input_label->styleSheet(), "QLabel { color : red; }");
    // A brace in the name: logged, shown unformatted, coloured by the flag all the same.
    EXPECT_EQ(Form().kmr_collision_label->text(), "run{Physics: {}");
    EXPECT_EQ(Form().kmr_collision_label->styleSheet(), "QLabel { color : black; }");
    EXPECT_TRUE(Log().Contains(L"could not format: 'run{Physics: {}'"));

    // Both flags are flipped, and both labels have to turn black; a colour tied to plain true or
    // false would get one of the two wrong.
    Record().using_macros = true;
    Record().input_locked = false;
    update_info_macros(Form());
    update_info_keytriggers(Form());
    EXPECT_EQ(Form().kmr_macro_label->styleSheet(), "QLabel { color : black; }");
    EXPECT_EQ(Form().kmr_input_label->styleSheet(), "QLabel { color : black; }");
}

TEST_F(InfoPanelsTest, ScriptsAndMacrosRows) {
    ParserInfo parser;
    parser.index = 0;
    parser.name = L"custom (start)";
    parser.readlineno = 12;
    parser.state = L"PARSE_CONT";
    parser.id_text = L"1 (from: n/a)";
    parser.created_at = L"here";
    parser.vars = {{L"v", kmr::VNVar(L"text", kmr::VNVarRange::TEMP_LOCAL)}};
    // Replaces the whole list, so the script tree has this parser as its sole top-level row.
    Record().parsers = {parser};
    kmr::ScriptVars::MacroRes commands{{L"say", kmr::ScriptVars::MacroInfo(L"text", L"l1")}};
    kmr::ScriptVars::MacroRes patterns{{L"^x", kmr::ScriptVars::MacroInfo(L"y", L"l2")}};
    Record().command_macros = kmr::CopyOnWrite<kmr::ScriptVars::MacroRes>(commands);
    Record().macros = kmr::CopyOnWrite<kmr::ScriptVars::MacroRes>(patterns);
    update_info_scripts(Form());
    update_info_macros(Form());
    const QTreeWidgetItem* row = Form().kmr_script_tree->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    const QStringList expected{"0", "custom (start)", "12", "PARSE_CONT", "1 (from: n/a)", "here"};
    for (int column = 0; column < expected.size(); ++column) EXPECT_EQ(row->text(column), expected[column]);
    // Lists the names of the row's children: a parser's variables hang below the parser's own row.
    EXPECT_EQ(Rows(row), "v");
    EXPECT_EQ(row->child(0)->text(1), "text");
    EXPECT_FALSE(row->isExpanded());
    // Both macro tables feed one tree, with the command macros ahead of the pattern macros. Column
    // 1 holds the replacement text.
    EXPECT_EQ(Rows(Form().kmr_macro_tree), "say ^x");
    EXPECT_EQ(Rows(Form().kmr_macro_tree, 1), "text y");
}

// The word list and the remembered macro names are kept apart, so that removing a macro takes away
// a word it added and never one that was there as a command.
TEST_F(InfoPanelsTest, CompleterFollowsTheCommandMacros) {
    QStringListModel model(QStringList{"say", "wait", "bg"});
    EditorInfo info;
    using Macros = kmr::ScriptVars::MacroRes;
    const auto macros = [](std::initializer_list<const wchar_t*> names) {
        Macros made;
        for (const wchar_t* name : names) made[name] = kmr::ScriptVars::MacroInfo(L"r", L"");
        return made;
    };
    struct Step {
        Macros macros;
        QStringList words;
    };
    // The steps run on the same model and the same info, so each one depends on what the step
    // before left behind.
    const Step steps[] = {
        {macros({L"greet"}), {"say", "wait", "bg", "greet"}},
        // Named like a command: the list keeps one entry.
        {macros({L"greet", L"say"}), {"say", "wait", "bg", "greet"}},
        // The macro goes: the command's own word stays.
        {macros({L"greet"}), {"say", "wait", "bg", "greet"}},
        {macros({}), {"say", "wait", "bg"}},
        {macros({L"say"}), {"say", "wait", "bg"}},
        {macros({}), {"say", "wait", "bg"}},
    };
    int index = 0;
    for (const Step& step : steps) {
        SyncCompleterMacroNames(model, info, step.macros);
        EXPECT_EQ(model.stringList(), step.words) << "step " << index;
        // Counts every current macro, including one whose word the list already had: in the second
        // step two names are remembered, though "greet" is the sole word added.
        EXPECT_EQ(info._completerMacroNames.size(), step.macros.size()) << "step " << index;
        ++index;
    }
}

TEST_F(InfoPanelsTest, TheScriptsPanelSyncsTheCompleterOnlyOutsideTestPlay) {
    Ctrl();
    auto* model = new QStringListModel(QStringList{"wait"});
    auto* completer = new QCompleter(model, window.get());
    // Qt ownership runs from the window to the completer to the model, so the two raw pointers are
    // deleted together with the window.
    model->setParent(completer);
    Form().script_editor->attachCompleter(completer);
    kmr::ScriptVars::MacroRes commands{{L"greet", kmr::ScriptVars::MacroInfo(L"r", L"")}};
    Record().command_macros = kmr::CopyOnWrite<kmr::ScriptVars::MacroRes>(commands);

    kmr::CoreHelper::CoreVars().gameplaymode.store(true);
    // The record already holds "greet", so an unchanged list shows that the play flag held the
    // sync back, not a lack of macros.
    update_info_scripts(Form());
    EXPECT_EQ(model->stringList(), QStringList{"wait"});
    kmr::CoreHelper::CoreVars().gameplaymode.store(false);
    update_info_scripts(Form());
    EXPECT_EQ(model->stringList(), (QStringList{"wait", "greet"}));
    EXPECT_TRUE(Ctrl()._editorInfo._completerMacroNames.contains(L"greet"));
}

// Changing a search text redraws from the record as it is, without a new snapshot. The pending
// request must survive that redraw, or the engine would not learn that the edit still needs one.
TEST_F(InfoPanelsTest, ASearchRedrawsFromTheCurrentSnapshotAndKeepsARequest) {
    Ctrl();
    Record().root_info = Obj(L"", {Obj(L"alpha"), Obj(L"beta")});
    Connector().RequestInfoFetch();  // an edit asked the engine for a snapshot it has not taken
    Ctrl().UpdateInfoPanels();
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "");  // nothing new yet

    Form().objsearch_term->setText("alp");
    // The changed search text is enough to draw here; the connector has not announced a new
    // snapshot, as the check on IsInfoUpdated confirms.
    Ctrl().UpdateInfoPanels();
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "alpha");
    EXPECT_TRUE(Connector().IsFetchRequested());
    EXPECT_FALSE(Connector().IsInfoUpdated());

    // "[" is no pattern: no redraw, the tree stays as it was drawn.
    Form().objsearch_term->setText("[");
    Ctrl().UpdateInfoPanels();
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "alpha");

    Form().varsearch_term->setText("x");
    // A valid change in either search field redraws the object tree too. It then uses the object
    // field's current text, and "[" matches nothing, so the tree goes empty.
    Ctrl().UpdateInfoPanels();
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "");  // redrawn, with the object pattern "["
    EXPECT_TRUE(Connector().IsFetchRequested());
}

TEST_F(InfoPanelsTest, ANewSnapshotRedrawsOnlyWhenTheRecordIsFree) {
    Ctrl();
    Record().root_info = Obj(L"", {Obj(L"first")});
    // Announces the record as a fresh snapshot, which is what makes the next panel update want to
    // draw it.
    Connector().MarkInfoFetched();
    {
        // The engine thread is writing a snapshot.
        std::promise<void> locked;
        std::promise<void> release;
        // The lock is held on a second thread on purpose: trying a plain mutex again on its owning
        // thread is undefined, and a recursive one would simply let it through.
        std::thread engine([&] {
            std::lock_guard writing(Connector()._mutex);
            locked.set_value();
            release.get_future().wait();
        });
        // Waits until the lock is really taken; without this the update could run first and find
        // the record free.
        locked.get_future().wait();
        // This call has to return while the lock is held. If it waited for the mutex, the release
        // below would never be reached and the test would hang.
        Ctrl().UpdateInfoPanels();
        release.set_value();
        engine.join();
    }
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "");
    // The skipped update leaves the flag set, so the snapshot is drawn by the next update instead
    // of being lost.
    EXPECT_TRUE(Connector().IsInfoUpdated());
    Ctrl().UpdateInfoPanels();
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "first");
    EXPECT_FALSE(Connector().IsInfoUpdated());

    // A snapshot without the scene's root is reported; the tree still comes from the record.
    Record().root_found = false;
    Connector().MarkInfoFetched();
    Ctrl().UpdateInfoPanels();
    EXPECT_TRUE(Log().Contains(L"FAILED CHECK: root "));
    EXPECT_EQ(Rows(Form().kmr_objs_tree), "first");
}

} // namespace
} // namespace KmrEditor::test
