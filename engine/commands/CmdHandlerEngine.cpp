// Commands on the engine as a whole: the test-play breakpoint, opening web pages and documents,
// ending the game, preloading resources, how voices end, and whether an unmatched line is an
// error.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <pugixml.hpp>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "media/AudioMgr.h"
#include "platform/os.h"
#include "render/BufferMgr.h"
#include "render/FontMgr.h"
#include "render/TextureMgr.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptEvents.h"
#include "state/ScriptVars.h"
#include "state/SoundVars.h"
#include "foundation/RunMode.h"

namespace kmr::NCommands {

namespace {

// Documents a script may hand to the desktop; anything else (programs, scripts, links) is not
// opened.
constexpr std::array<std::wstring_view, 6> kOpenableExtensions = {L"pdf", L"txt", L"html", L"htm", L"png", L"jpg"};

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

bool StartsWith(const std::wstring& text, std::wstring_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// "file://" and the path with everything but unreserved characters and "/" percent-encoded.
std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

// Why a target that is not a web address may not be opened, or the file address to open.
struct OpenTarget {
    std::string url;
    const char* refusal = nullptr;
};

OpenTarget DataFileTarget(const std::wstring& target) {
    if (target.empty()) return {{}, "empty path"};
    if (target.front() == L'/' || target.front() == L'\\') return {{}, "absolute paths are not opened"};
    if (const char* reason = ProjectPathRefusal(target)) return {{}, reason};
    const std::size_t dot = target.find_last_of(L'.');
    const std::size_t slash = target.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {{}, "no file extension"};
    const std::wstring extension = Lower(target.substr(dot + 1));
    if (std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) == kOpenableExtensions.end()) {
        return {{}, "this kind of file is not opened"};
    }

    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const std::string real = loader.GetRealPath(NFilepath(target), kLocationData);
    std::error_code error;
    // Links are followed before the test: one inside "Data/" may point anywhere.
    const std::filesystem::path file = std::filesystem::canonical(real, error);
    if (real.empty() || error) return {{}, "file not found"};
    const std::filesystem::path data =
        std::filesystem::canonical(NHelper::WStringToUtf8(loader.GetDataDirectory()), error);
    if (error) return {{}, "no data folder"};
    const auto [dataEnd, fileAt] = std::mismatch(data.begin(), data.end(), file.begin(), file.end());
    if (dataEnd != data.end() || fileAt == file.end()) return {{}, "it leads out of the data folder"};
    if (!std::filesystem::is_regular_file(file, error)) return {{}, "not a file"};
    return {FileUrl(file.string()), nullptr};
}

bool DisallowOpen() {
    const NHelperXML::Section settings = NHelperXML::getConfigSettings();
    return settings.first.attribute("disallowOpen").as_bool(false);
}

// The kind of resource a preloaded path is, by its folder first, then its extension.
enum class PreloadKind { audio, font, image, model, file };

bool HasFolder(const std::wstring& path, const wchar_t* folder) {
    return path.find(NFilepath(folder).GetFilepath()) != std::wstring::npos;
}

PreloadKind KindOf(const std::wstring& path, const std::wstring& extension) {
    // The audio manager's formats, known also while no audio manager exists.
    if (HasFolder(path, L"BGM/") || HasFolder(path, L"SFX/") || CAudioMgr::AudioFileExtensions().contains(extension)) {
        return PreloadKind::audio;
    }
    if (HasFolder(path, L"Fonts/") ||
        (CFontMgr::Exists() && CFontMgr::GetInstance().GetSupportedExtensions().contains(extension))) {
        return PreloadKind::font;
    }
    if (HasFolder(path, L"Images/") ||
        (CTextureMgr::Exists() && CTextureMgr::GetInstance().GetSupportedExtensions().contains(extension))) {
        return PreloadKind::image;
    }
    if (HasFolder(path, L"Models/") || extension == L"glb") return PreloadKind::model;
    return PreloadKind::file;
}

CommandResult FromWait(std::optional<std::int32_t> wait) {
    return wait ? static_cast<CommandResult>(*wait) : CommandResult::success;
}

CommandResult FromWait(std::optional<CommandResult> wait) { return wait.value_or(CommandResult::success); }

} // namespace

CommandResult Execute_breakpoint(const ParseInfo&) {
    CoreVars& vars = CoreHelper::CoreVars();
    if (vars.runMode.load() == kStandaloneGame || !CoreHelper::IsPlayMode()) return CommandResult::failed_assume_handled;
    vars.engineState = EngineState::paused;
    return CommandResult::success;
}

CommandResult Execute_open(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (DisallowOpen()) {
        if (!TriggerScriptEvent(L"disallow_open", kScriptEventAfter)) {
            KMR_LOG_ERROR(L"open disallowed on this platform");
        }
        return CommandResult::success;
    }
    const std::wstring target = cmd_common::Expanded(info.tokens[1]);

    // Web addresses go to the browser as written; everything else must be a document of the
    // game's own data, never a program or a file elsewhere on the player's machine.
    std::string url;
    if (StartsWith(target, L"http://") || StartsWith(target, L"https://")) {
        url = NHelper::WStringToUtf8(target);
    } else {
        const OpenTarget file = DataFileTarget(target);
        if (file.refusal) {
            KMR_LOG_ERROR(L"open: '{}' refused: {}", target, NHelper::Utf8ToWString(file.refusal));
            return CommandResult::failed;
        }
        url = file.url;
    }
    if (!platform::os::openUrl(url)) {
        KMR_LOG_ERROR(L"could not execute: '{}'", target);
        return CommandResult::failed;
    }
    return CommandResult::success;
}

CommandResult Execute_endGame(const ParseInfo&) {
    CoreVars& vars = CoreHelper::CoreVars();
    if (vars.runMode.load() != kStandaloneGame) {
        KMR_LOG_INFO(L"[ExecuteEndGame] EDITOR MODE) IGNORING CMD: endGame.");
        return CommandResult::success;
    }
    KMR_LOG_INFO(L"[ExecuteEndGame] APPLICATION MODE) endGame.");
    vars.closeRequested = true;
    if (CParserMgr* parsers = cmd_common::Parsers()) {
        if (auto main = parsers->MainParser()) main->setParserState(ParserState::FORBID_READ);
    }
    return CommandResult::success;
}

CommandResult Execute_filepathPrefix(const ParseInfo&) { return CommandResult::not_implemented; }

CommandResult Execute_preLoad(const ParseInfo& info) {
    if (info.tokens[1].empty() || info.tokens[1].front() != L'/') return CommandResult::invalid_tokens;
    const auto tokens = cmd_common::View(info.tokens);
    std::int32_t last = static_cast<std::int32_t>(info.tokens.size()) - 1;
    bool cacheLight = false;
    StreamLifetime lifetime = StreamLifetime::temporary;
    if (last >= 2 && TokenIsKeyword(tokens, last, cmd_option::kCacheLight)) {
        cacheLight = true;
        --last;
    }
    if (last >= 2 && TokenIsKeyword(tokens, last, cmd_option::kForever)) {
        lifetime = StreamLifetime::forever;
        --last;
    }
    const auto cacheMode = static_cast<std::int32_t>(lifetime);

    const NFilepath path = MakeScriptFilepath(L"", info.tokens[1]);
    const std::wstring& text = path.GetFilepath();
    const std::size_t dot = text.find_last_of(L'.');
    if (dot == std::wstring::npos) return CommandResult::invalid_tokens;
    const std::wstring extension = text.substr(dot + 1);

    if (cacheLight) return FromWait(TriggerFetchResource(path, cacheMode, kLocationData));
    switch (KindOf(text, extension)) {
    case PreloadKind::font:
        if (!CFontMgr::Exists()) return CommandResult::failed;
        return FromWait(CFontMgr::GetInstance().PrefetchFont(path, lifetime));
    case PreloadKind::image:
        if (!CTextureMgr::Exists()) return CommandResult::failed;
        // The path is resolved and expanded already: the string form would expand it again.
        return FromWait(CTextureMgr::GetInstance().PrefetchTexture(path, lifetime));
    case PreloadKind::audio:
        // Decoded into the audio pool; without one (a host with no sound) the file waits in
        // the stream cache.
        if (CAudioMgr::Exists()) return FromWait(CAudioMgr::GetInstance().PrefetchAudio(path, lifetime));
        break;
    case PreloadKind::model:
        // A binary model is loaded at once into the model pool, where it stays until a release
        // finds it unused; other files of the model folder wait in the stream cache.
        if (extension == L"glb") {
            if (!CBufferMgr::Exists()) return CommandResult::failed;
            return CBufferMgr::GetInstance().GetModelBuffer(path) ? CommandResult::success : CommandResult::failed;
        }
        break;
    case PreloadKind::file:
        break;
    }
    return FromWait(TriggerFetchResource(path, cacheMode, kLocationData));
}

CommandResult Execute_voicePlayType(const ParseInfo& info) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    const auto method = static_cast<std::uint8_t>(
        static_cast<unsigned long>(std::wcstol(info.tokens[1].c_str(), nullptr, 10)) & 0xFFu);
    CoreHelper::SoundVars().sysVoicePlayConfig.getCurValForWrite().method = method;
    // The choice is the player's: it outlives this run. A failed save is logged; the switch
    // holds for this run all the same.
    NHelperXML::SaveConfigGameSetting(L"vn_sysVoicePlayType", std::to_wstring(method));
    return CommandResult::success;
}

CommandResult Execute_errorOnNoCommandMatch(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    CoreHelper::ScriptVars().errorOnNoCommandMatch.getCurValForWrite() = NHelper::IsTrueString(info.tokens[1]);
    return CommandResult::success;
}

CommandResult Execute_errorOnSameLayerObjects(const ParseInfo&) { return CommandResult::success; }

} // namespace kmr::NCommands
