#pragma once
// The object fixture with fonts in the project (DejaVu Sans as "dejavu.ttf", IPA Gothic with
// vertical metrics as "ipag.ttf"), the font manager, and a backlog link that records what the
// dialogue lines push. Lines come from elsewhere than a script file, so fonts load at once.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/CmdHandlerText.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCommandWorld.h"
#include "objects/Image.h"
#include "text/BacklogLink.h"
#include "render/BufferMgr.h"
#include "render/FontMgr.h"
#include "render/ShaderMgr.h"
#include "scene/Obj.h"
#include "state/Entities.h"
#include "text/Textbox.h"

namespace kmr::test {

class TextCommandWorld : public ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // No GL here: render managers an earlier engine fixture left behind would make the new
        // text objects draw their glyphs without a context.
        if (CShaderMgr::Exists()) CShaderMgr::DestroyInstance();
        if (CBufferMgr::Exists()) CBufferMgr::DestroyInstance();
        const auto fonts = log.Root() / "read" / "Data" / "Fonts";
        std::filesystem::create_directories(fonts);
        const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        const std::filesystem::path ipa = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
        if (!std::filesystem::exists(dejavu) || !std::filesystem::exists(ipa)) GTEST_SKIP() << "fonts missing";
        std::filesystem::copy_file(dejavu, fonts / "dejavu.ttf");
        std::filesystem::copy_file(ipa, fonts / "ipag.ttf");
        CFontMgr::CreateInstance();
        Sys().reading.textAutoWait.Reset(TextAutoWaitMethod::never);
        Sys().reading.textOverflowAutoWait.Reset(true);
        Main().setParserState(ParserState::PARSE_CONT);
        // As the core's start-up installs it.
        SetWaitIconMaker([](const std::wstring& name) { return NSprite::CreateFromExpanded(NType::cg, L"", name); });
    }
    void TearDown() override {
        SetWaitIconMaker({});
        NCommands::SetRollbackPointAdder({});
        SetBacklogLink({});
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pBacklog.reset();
        ObjectCommandWorld::TearDown();
        if (CFontMgr::Exists()) CFontMgr::DestroyInstance();
    }

    // A script's dialogue line as the line handling hands it over ("..." or -"...").
    CommandResult Say(const std::wstring& line, bool alreadyRead = false) {
        ParseInfo info;
        info.line = line;
        info.parse_type = 0;
        info.already_read = alreadyRead;
        return line.starts_with(L"-\"") ? NCommands::Execute_textLineCont(info) : NCommands::Execute_textLine(info);
    }

    // A 400 x 200 textbox "box" in DejaVu at 20 px, made current.
    void MakeBox(const std::wstring& extra = L"") {
        ASSERT_EQ(Run(L"textbox box 10 20 5 400 200 dejavu.ttf 20" + extra), CommandResult::success) << log.Text();
        ASSERT_EQ(Run(L"useTextbox box"), CommandResult::success);
    }

    static std::shared_ptr<NTextbox> Box(const std::wstring& name = L"box") {
        return std::dynamic_pointer_cast<NTextbox>(Find(name));
    }
    static sTextbox& State(const std::wstring& name = L"box") {
        return Box(name)->GetState(NStateGetMethod::CURRENT);
    }

    // Installs a backlog object and a link that records every pushed text.
    struct Pushed {
        std::wstring text;
        bool newLine;
    };
    void InstallBacklog(bool accept = true) {
        CoreHelper::Entities().pBacklog = std::make_shared<NObj>(NType::empty, L"vn_backlog");
        BacklogLink link;
        link.PushNewLine = [this, accept](NObj&, const std::wstring& text, bool newLine) {
            pushed.push_back({text, newLine});
            return accept;
        };
        SetBacklogLink(std::move(link));
    }
    std::vector<Pushed> pushed;
};

} // namespace kmr::test
