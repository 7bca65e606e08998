#pragma once
// The render world with what picture objects need to load their pictures headless: a clock, the
// texture pool, the variable parser, and image files written into the project.

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "render/TextureMgr.h"
#include "scene/LineContext.h"
#include "scene/ObjMgr.h"
#include "support/RenderWorld.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

class PictureObjectWorld : public RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        SceneLineContext() = {};
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CVarParserMgr::CreateInstance();
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>(64, 64);
    }
    void TearDown() override {
        CVarParserMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SceneLineContext() = {};
        RenderWorld::TearDown();
    }

    // An opaque grey picture under "Images/"; RGB when `alpha` is false.
    void WriteImage(const std::string& name, int width, int height, bool alpha = true) {
        const platform::PixelFormat format = alpha ? platform::PixelFormat::RGBA8 : platform::PixelFormat::RGB8;
        const std::size_t bytes = static_cast<std::size_t>(width * height * platform::pixelSize(format));
        WriteData("Images/" + name, Png(format, width, height, std::vector<std::uint8_t>(bytes, 200)));
    }

    // The object saved as its "obj" element, then rebuilt by the object factory.
    static std::shared_ptr<NObj> SaveAndLoad(const std::shared_ptr<NObj>& obj, pugi::xml_document& doc) {
        CObjMgr::SaveObjToDataDFS(doc, obj);
        return CreateFromData_DFS(doc.child("obj"));
    }
};

} // namespace kmr::test
