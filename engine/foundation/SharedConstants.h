#pragma once
// Folder and file names from which engine and editor build their paths. Folder names end in "/"
// and have no leading "/"; kTestDataPath is the test-data folder written as a project top folder.
//
// Each is a const object with internal linkage: every source file holds its own copy, built in
// declaration order before main, so kTestDataPath always sees its own file's kTestDataFolder.

#include <string>

namespace NConstants {

const std::wstring kConfigFolder = L"Config/";
const std::wstring kTestDataFolder = L"test_data";
const std::wstring kTestDataPath = L"/" + kTestDataFolder + L"/";
const std::wstring kResourceStoreFolder = L"_/";
const std::wstring kPatchFolder = L"Patch/";
const std::wstring kEncryptExclusionsFile = L"encrypt_exclusions.txt";

// The name the settings and stream-loader code use for the configuration folder.
static const std::wstring& configDir = kConfigFolder;

} // namespace NConstants
