#pragma once
// A scene at script line 1 with the command table the style tags read and DejaVu Sans to lay
// texts out with (null when fonts-dejavu-core is missing).

#include <memory>
#include <string>

#include "commands/CommandHandlers.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "scene/SceneWorld.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "state/Entities.h"
#include "text/TextTestSupport.h"
#include "text/Textbox.h"

namespace text_test {

class TextScene : public scene_test::SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        SetLine(1);
        kmr::NCommands::InstallCommandHandlers();
        kmr::CCommandMgr::CreateInstance();
        table = std::make_unique<kmr::CommandTable>();
        font = LoadDejaVu();
    }
    void TearDown() override {
        kmr::SetBacklogTextboxLookup({});
        Entities().pBacklog.reset();
        table.reset();
        kmr::CCommandMgr::DestroyInstance();
        kmr::SetCommandHandlers(nullptr);
        if (kmr::CFontMgr::Exists()) kmr::CFontMgr::DestroyInstance();
        SceneWorld::TearDown();
    }

    // A textbox laying out with the font at `size` pixels.
    std::shared_ptr<kmr::NTextbox> MakeTextbox(const std::wstring& name, std::int32_t width, std::int32_t height,
                                               kmr::NType type = kmr::NType::textbox, std::int32_t size = 20) {
        auto textbox = std::make_shared<kmr::NTextbox>(type, name, width, height);
        kmr::CFaceBuffer& face = textbox->GetState(kmr::NStateGetMethod::CURRENT).default_face;
        face.setFont(font);
        face.setFontSize(size);
        return textbox;
    }

    std::unique_ptr<kmr::CommandTable> table;
    std::shared_ptr<kmr::Font> font;
};

} // namespace text_test
