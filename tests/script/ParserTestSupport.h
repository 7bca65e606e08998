#pragma once
// A clean engine-side setting for parser tests: play mode chosen on both the core flags and the
// line context, the wait hooks back at their start, and a log manager whose lines and failed
// checks can be read back.

#include <memory>
#include <string>

#include "runtime/CoreVars.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "support/LogCapture.h"

namespace kmr::test {

inline void SetPlayMode(bool play) {
    CoreHelper::CoreVars().gameplaymode = play;
    SceneLineContext().gameplaymode = play;
}

class ParserEnv {
public:
    ParserEnv() {
        CoreHelper::CoreVars(true);
        SceneLineContext() = {};
        SetPlayMode(true);
        GetParserWaitHooks() = {};
    }
    ~ParserEnv() {
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        GetParserWaitHooks() = {};
        GetSceneHooks() = {};
        SceneLineContext() = {};
        CoreHelper::CoreVars(true);
    }
    ParserEnv(const ParserEnv&) = delete;
    ParserEnv& operator=(const ParserEnv&) = delete;

    LogCapture log;
};

inline std::shared_ptr<Parser> MakeParser(const std::wstring& name, const std::wstring& text = L"a\nb\nc\n",
                                          std::uint8_t type = 2) {
    return Parser::CreateFromText(name, NFilepath(L"Scripts/" + name), text, type);
}

} // namespace kmr::test
