/*
 * Turns a compile-time table of colours and blank-separated word lists into the groups that the
 * highlighter reads. The first request splits every list into separate words and keeps the result
 * for the rest of the run; later requests return the same vector. Table order is carried through
 * unchanged, and it matters, because the later group wins when two reach one name. Moving a row,
 * or merging two rows of equal colour and weight, can therefore change how a word is shown.
 */
#include "editor/KeywordGroups.h"

#include <string_view>

namespace KmrEditor {

namespace {

// One table row in a form that can be a compile-time constant: plain pointers to literals, where a
// vector of strings could not be stored. The words become separate strings only when the groups
// are built.
struct GroupText {
    // The built group keeps this same pointer instead of a copy, so it must point to text that
    // lives as long as the program, as a string literal does.
    const char* colour;
    // Chosen apart from the colour: #9932CC, for example, appears in both bold and plain rows.
    bool bold;
    // The words, separated by single blanks.
    const wchar_t* words;
};

// clang-format off
constexpr GroupText kGroups[] = {
    {"#8B0000", true, L"setTitleSuffix SystemDialog SystemMessage SystemError SystemLog breakpoint"},
    {"#D2691E", true, L"bookmark"},
    {"#9932CC", true, L"unique_script parallel_script script_fin script_fin_return_to_main scriptPrevent scriptAllow scriptAllowAll"},
    {"#D2691E", true, L"continueRead script jump keyDown keyUp keyPress keyTriggerReset keyTriggersActive inputLock open checkScriptIndex"},
    {"#9932CC", true, L"scriptReadType finaljump srcScriptJump pauseLowerScripts screenSpaceStart screenSpaceOverwrite screenSpaceFin allScreenSpaces sameLevelScreenSpaces skipNone"},
    {"#FF0000", true, L"macroApply macro commandMacro stringMacro lua"},
    {"#8B0000", true, L"wait"},
    {"#8B0000", true, L"empty"},
    {"#9932CC", true, L"errorOnNoCommandMatch errorOnSameLayerObjects allowRender preLoad releaseUnusedMemory releaseUnusedMemoryAutoBound mouseCursor mouseCursorAutoHide setDialogScript dialog dialogResult timer stateLoop state endGame clear voicePlayType screen textSkipMode save load savedelete deleteglobalinfo quickSave quickLoad noSaveRange noSaveSSRange waitSaveDataFetch saveTextMethod screenshot imageDefaultQuality imageQuality objectDepthTest renderFilterObj collisionFilterObj event"},
    {"#9932CC", true, L"rollback rollback_point"},
    {"#9932CC", true, L"rollback_point_AutoAdd rollback_points_max rollback_points_clear"},
    {"#FF0000", false, L"bg movie movieFinishType movieChromakey ninecg flow_cg"},
    {"#1E90FF", true, L"sky"},
    {"#1E90FF", false, L"cg"},
    {"#FF0000", false, L"tilemap walkArea walkAreaCG walkAreaTileChar defaultWalkSpeed walkSpeed tileMoveX tileMoveY lookAt direction"},
    {"#C71585", false, L"button btnText touchArea touchAreaScreen touchAlpha highlight_if touchFilterRange onTouchStart onTouchExit touchStateForce touchableRes trackbar"},
    {"#C71585", true, L"setButtonGroup"},
    {"#9932CC", true, L"backlogConfig backlogVoiceOffset backlogCurSpeaker backlogNewPagePrefix backlog_scroll backlogAddLines backlogReset restoreReadOnContinue"},
    {"#9932CC", false, L"textTableColumn textTableLoad textTableLine textTableLineCont textbox useTextbox textClear textFont textSize textLineSize textColour textBold textItalic textUnderline textStrike textShadow textSpeed textWordWrap textAutoIndent textIndent textDisallowStart textDisallowEnd textExtraSpacing textboxSkin textWaitIcon textFlowEffect textRedisplay textRepeat textReadAlpha textOverflowAutoWait textAutoWait textAutoNewline textReadVersion textReadSkip textReadAuto textReadNormal textReadNormalForce textDir textAlignment text ignoreOverflow"},
    {"#9932CC", true, L"textColourSkippable"},
    {"#FF0000", false, L"sound_cg bgm soundEffect voice voiceReplay volume bgvoice pause play bgmAutoContinue loopRegion soundChecker syncSound logAmplitude"},
    {"#FF0000", false, L"setAutoVoice autoVoice"},
    {"#0000FF", true, L"var if else elseif forRun clearVarContents"},
    {"#9932CC", true, L"temp_globalvar datavar globalvar saveGlobalVars systemvar saveSystemVars clearVars eraseVars varChecker varChange"},
    {"#FF6347", true, L"parentChild nameChange autoOnCamera animation animationEx animationSheet animationPause animationPlay screenIn screenOut fadein fadeout delayedDestroy onDestroy cameraReset camera_mode cameraFollow cameraFollow3D cameraRangeX cameraRangeY cameraRangeR cameraRangeReset objectSortByCameraZ shaderEffect shaderEffectAuto blendMode"},
    {"#FF63AA", false, L"colliderRect addColliderRect addColliderSphere colliderTile addColliderTile addColliderTileLayer onCollisionStart onCollisionCont onCollisionExit onFaceCollision"},
    {"#FF63AA", true, L"runPhysics entryAllowance clearChildColliders clearCollisionChecks removeCollisionChecks"},
    {"#8B0000", true, L"tweenListAdd"},
    {"#FF6347", false, L"on_camera lock_y lock_xy 2DView 3DView forever ignoreTrans show loop tweenEnd finishTweens layer image setMovie move movexyz movexyr movex movey movez mover localmovex localmovey localmovez rotate rotatex rotatey rotatez zoom zoomx zoomy zoomz speedx speedy speedz accelerationx accelerationy accelerationz origin alpha rgb hsl inverse"},
    {"#800080", false, L"cacheLight"},
    {"#00008B", true, L"mask applyMask autoApplyMask"},
    {"#1E90FF", false, L"model"},
    {"#00008B", true, L"light lightMode lightApply"},
    {"#00008B", true, L"particleMaker"},
    {"#FF6347", false, L"spawnDelayRange positionRange rotationRange zoomRange velocityRange acceleration RGBARange endRotationRange endZoomRange endRGBARange"},
    {"#800080", true, L"createDummyCG textureCreate textureCreateRect"},
};
// clang-format on

std::vector<std::wstring> SplitWords(std::wstring_view text) {
    // Only the blank character divides words; a tab or line break would stay inside one. Empty
    // text gives no words. A leading blank, or two in a row, would add an empty word, which is why
    // the lists keep to single blanks.
    std::vector<std::wstring> words;
    // For "rollback rollback_point", 23 characters long, the first pass finds the blank at 8,
    // takes characters 0 to 7 and moves to 9. The second finds no blank, takes 9 to 22 and sets
    // start to 24, which ends the loop.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(L' ', start);
        // The last word has no blank after it, so it runs to the end of the text.
        if (end == std::wstring_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

} // namespace

const std::vector<KeywordGroup>& KeywordGroups() {
    // Built once, on the first call, and the language makes other threads wait if they call
    // meanwhile. Building inside a lambda lets the finished vector be const, so references handed
    // out stay valid until the program shuts down.
    static const std::vector<KeywordGroup> groups = [] {
        std::vector<KeywordGroup> made;
        // Appends in table order, which callers rely on for precedence. Words are neither sorted
        // nor checked for duplicates.
        for (const GroupText& group : kGroups) made.push_back({group.colour, group.bold, SplitWords(group.words)});
        return made;
    }();
    return groups;
}

} // namespace KmrEditor
