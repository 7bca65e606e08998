#pragma once
// The editor's help pages: files staged beside the editor (scripts/run copies the build's help
// folder there), never web addresses. The command file's "reference" attributes name them too,
// so an entry of the file is found by comparing with these texts.

namespace KmrEditor {

// The help entry on the free camera (the command file holds it beside the commands).
inline constexpr const wchar_t* kFreeCameraHelpReference = L"/Config/Commands.xml#free-camera";

// The help menu's pages.
inline constexpr const char* kHomePageFile = "README.md";
// The README's "Troubleshooting" section says where the log is and what to look for.
inline constexpr const char* kSupportPageFile = "README.md";
inline constexpr const char* kSupportSection = "troubleshooting";
// The tutorial: "Writing your first novel" (data/Docs/FirstNovel.md).
inline constexpr const char* kFirstNovelFile = "FirstNovel.md";
// Written by the build from the shipped command file; also the commands tab's reference.
inline constexpr const char* kUserWikiFile = "CommandReference.html";
// The publishing guide (data/Docs/Publishing.md): the dialog's link, and the section opened
// after a publish.
inline constexpr const char* kPublishGuideFile = "Publishing.md";
inline constexpr const char* kPublishGuideSection = "after-publishing";

// Every page above: a new project's editor gets a copy, and a test checks each is staged.
inline constexpr const char* kHelpPageFiles[] = {kHomePageFile, kFirstNovelFile, kUserWikiFile, kPublishGuideFile};

} // namespace KmrEditor
