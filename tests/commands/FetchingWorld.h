#pragma once
// A command world whose lines fetch their images for real: script paths expand as the core has
// them expand, a line waiting for a fetch is dispatched again once it is done, and each test
// ends with its fetches done, so none is dropped half-way by the teardown.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FoundationHooks.h"
#include "foundation/StreamLoadMgr.h"
#include "render/TextureMgr.h"
#include "script/CommandHelper.h"
#include "support/FetchWait.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

template <typename World>
class FetchingWorld : public World {
protected:
    void SetUp() override {
        World::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped()) return;
        // The plain command fixtures leave script paths as written.
        FoundationHooks hooks = GetFoundationHooks();
        hooks.expandScriptText = [](const std::wstring& text) {
            return CVarParserMgr::Exists() ? CVarParserMgr::GetInstance().GetExpanded(text) : text;
        };
        SetFoundationHooks(hooks);
    }

    void TearDown() override {
        if (CStreamLoadMgr::Exists()) WaitForFetches();
        World::TearDown();
    }

    static void WaitForFetches() { test::WaitForFetches(); }

    // The tokens dispatched from the main parser as given, braces unexpanded (as the line
    // handling leaves them inside quotes), and again after each fetch they wait for.
    CommandResult RunFetching(const std::vector<std::wstring>& tokens) {
        ParseInfo info = this->UnexpandedLine(tokens);
        info.source_parser_unique_id = 0;
        CommandResult result = DispatchCommand(info);
        for (int i = 0; i < 20 && result == CommandResult::wait_threaded_resource_fetch; ++i) {
            WaitForFetches();
            result = DispatchCommand(info);
        }
        return result;
    }

    static bool Pooled(const std::wstring& name) {
        return CTextureMgr::GetInstance().IsPooled(NFilepath(L"/images/" + name));
    }
};

} // namespace kmr::test
