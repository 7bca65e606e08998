// The editor string file that ships with the program answers every key the editor asks for.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

namespace fs = std::filesystem;

// Keys the code asks for by a literal: getEditorString(L"...") / getEditorQString(L"...") and the
// mascot table's name keys.
std::set<std::string> LiteralKeysOfTheEditor() {
    // A set, because the same key may be asked for in several places.
    std::set<std::string> keys;
    // Captures the wide literal that directly follows one of the two calls or an opening brace,
    // the latter for rows of a table. A space in between, or a key passed in a variable, is not
    // matched. A brace matches anywhere in a source, so any braced list that begins with such a
    // literal needs an entry in the string file too.
    const std::regex call(R"re((?:getEditor(?:Q)?String\(|\{)L"([A-Za-z0-9_]+)")re");
    // Looks at the folder itself and not into subfolders, and at .cpp files alone, so a key asked
    // for in a header is not collected.
    for (const auto& entry : fs::directory_iterator(fs::path(KMR_SOURCE_DIR) / "editor")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        // Reads the whole file at once. The extra parentheses keep the line from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // The match iterator refers to text and call without copying them, so both must outlive
        // the loop.
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) keys.insert((*it)[1]);
    }
    return keys;
}

// The caption keys of the main window's form.
const char* const kFormCaptionKeys[] = {
    "action_link_dervani_channel", "action_settings", "action_deploy", "actionNew_Project",
    "actionSave_Current_Script", "actionClose_Project", "action_play_on_off", "action_find_replace",
    "action_reload_resources", "btn_newscript", "btn_openscript", "km_camera_view_type", "km_camera_player",
    "km_camera_free", "cmd_search", "objsearch_label", "varsearch_label", "kmr_freecamera_speed_label",
    "kmr_freecamera_toplayer", "kmr_freecamera_apply", "kmr_freecamera_reset", "kmr_output_clear", "kmr_label_script",
    "RealtimePreviewCheck", "BoundingBoxCheck", "MusicPlayCheck", "DisplayAxesCheck", "ViewMaskCheck",
    "ViewCollidersCheck", "ViewWaitIconCheck", "ScriptWordWrapCheck", "ReleaseCacheOnTabChangeCheck",
    "tab_main_settings", "tab_main_commands", "tab_main_scripts", "tab_main_screenspaces", "tab_main_macros",
    "tab_main_objs", "tab_main_vars", "tab_main_inputs", "tab_main_collisions", "tab_main_freecamera", "tab_main_log",
    "kmr_script_tree_id", "kmr_script_tree_name", "kmr_script_tree_line", "kmr_script_tree_state",
    "kmr_objs_tree_created_at", "kmr_screen_tree_level", "kmr_screen_tree_name",
    "kmr_screen_tree_release_on_return_to_main", "kmr_macro_tree_target", "kmr_macro_tree_result",
    "kmr_objs_tree_name", "kmr_objs_tree_type", "kmr_objs_tree_center_x", "kmr_objs_tree_center_y",
    "kmr_objs_tree_center_r", "kmr_objs_tree_screenspace", "kmr_var_tree_name", "kmr_var_tree_value",
    "kmr_var_tree_type", "kmr_keytrigger_tree_key", "kmr_keytrigger_tree_condition", "kmr_keytrigger_tree_command",
    "kmr_keytrigger_tree_state", "kmr_collision_tree_groupa", "kmr_collision_tree_groupb", "kmr_collision_tree_type",
    "kmr_collision_tree_pluscondition", "kmr_collision_tree_command", "kmr_freecamera_properties_attribute",
    "kmr_freecamera_properties_value", "menuFile", "menuHelp", "menuGame", "menuView", "menuPreview_Scale",
    "menuEdit", "btn_cmd_image", "btn_cmd_use_light", "btn_cmd_use_light_false", "btn_cmd_use2dcamera",
    "btn_cmd_use3dcamera", "btn_cmd_choice", "kmr_play_continue", "UpdateMsg_LowFPS",
    "PreviewMsg_Default", "PreviewMsg_PlayMode", "PreviewMsg_PausedMode", "PreviewMsg_FreeCamera_editmode",
    "PreviewMsg_FreeCamera_gameplaymode",
};

TEST(EditorStringsFileTest, EveryKeyTheEditorAsksForHasAnEnglishText) {
    pugi::xml_document doc;
    const fs::path file = fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "EditorStrings.xml";
    ASSERT_TRUE(doc.load_file(file.c_str())) << file;
    // A missing root gives a null node, in which every search comes up empty, so the first key
    // then fails.
    const pugi::xml_node strings = doc.child("Strings");

    std::set<std::string> keys = LiteralKeysOfTheEditor();
    // A probe for the search itself: had the pattern or the folder stopped matching, the literal
    // keys would be missing and the loop would pass on the form's keys alone.
    EXPECT_TRUE(keys.count("kmr_play_stop")) << "the literal keys were not found";
    keys.insert(std::begin(kFormCaptionKeys), std::end(kFormCaptionKeys));
    for (const std::string& key : keys) {
        const pugi::xml_node entry = strings.find_child_by_attribute("nkey", key.c_str());
        // Stops the test at the first key without an entry, while the empty texts below are all
        // reported in one run.
        ASSERT_TRUE(entry) << key;
        const pugi::xml_node english = entry.find_child_by_attribute("lang", "eng");
        // A null node has an empty text, so a missing English translation fails here just like a
        // blank one.
        EXPECT_FALSE(english.text().empty()) << key;
    }
}

TEST(EditorStringsFileTest, SampleProjectNamesTheFile) {
    pugi::xml_document settings;
    ASSERT_TRUE(settings.load_file((fs::path(KMR_SOURCE_DIR) / "samples" / "novel" / "settings.xml").c_str()));
    // Any missing link in this chain gives a null node or attribute, whose value is an empty
    // string, so one check covers them all.
    const std::string name = settings.child("Quintaro").child("Settings").attribute("EditorStringFile").value();
    // Must come before the file check: with an empty name the path would be the Config folder
    // itself, which can exist and let the test pass.
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(fs::exists(fs::path(KMR_SOURCE_DIR) / "samples" / "novel" / "Config" / name));
}

} // namespace
