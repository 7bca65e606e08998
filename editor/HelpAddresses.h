#pragma once
// Addresses of the editor's help pages. The command file's "reference" attributes name them too,
// so an entry of the file is found by comparing with these texts.

namespace KmrEditor {

// The help entry on the free camera (the command file holds it beside the commands).
inline constexpr const wchar_t* kFreeCameraHelpReference = L"/Config/Commands.xml#free-camera";

// The online command reference, opened from the commands tab for Japanese.
inline constexpr const char* kCommandReferenceUrl = "https://kesmar.example/kesmar/commands";

// The help menu's pages: files installed in the editor's folder.
inline constexpr const char* kHomePageFile = "README.md";
inline constexpr const char* kSupportPageFile = "README.md";
// The tutorial: "Writing your first novel" (data/Docs/FirstNovel.md).
inline constexpr const char* kFirstNovelFile = "FirstNovel.md";
// Written by the build from the shipped command file.
inline constexpr const char* kUserWikiFile = "CommandReference.html";

} // namespace KmrEditor

namespace KmrEditor {

// The publishing guide: the dialog's link, and the section opened after a publish.
inline constexpr const char* kPublishGuideUrl = "https://kesmar.example/kesmar/publishing";
inline constexpr const char* kPublishGuideSectionUrl = "https://kesmar.example/kesmar/publishing#after-publishing";
// The contact forms for released works: Japanese, and every other language.
inline constexpr const char* kReleaseContactUrlJapanese = "https://kesmar.example/kesmar/contact/release-ja";
inline constexpr const char* kReleaseContactUrl = "https://kesmar.example/kesmar/contact/release";

} // namespace KmrEditor
