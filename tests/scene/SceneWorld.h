/*
 * Builds and tears down the world that scene tests run in, and offers a test object whose update
 * phases can be watched. SceneWorld creates the managers in dependency order in a temporary folder
 * of its own, and TearDown undoes them in reverse. Tests then make items, link them with Attach,
 * move the script line and read back the phase log, the sent lines or the text log. The recorded
 * lists are statics shared by all tests in the process, so they have to be cleared by whoever
 * reads them.
 */
#pragma once
// A scene with what the object manager works on: a log manager whose lines the test reads, the
// core with one novel state whose root is a real NRoot, and the object manager.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "support/LogFlush.h"

namespace scene_test {

// An object type for the tree tests: a transform in every state, and a log of the phases each
// object ran ("<name>.<phase>") shared by all of them.
struct sItem : kmr::NState_Abstract {
    // Added in the constructor so that a state has its transform from the start, and
    // NItem::Transform can dereference it without a check.
    sItem() { AddComponent<kmr::CTransform>(); }
};

// SetUp does not clear this list, so entries of earlier tests stay until a test clears it.
inline std::vector<std::wstring>& PhaseLog() {
    static std::vector<std::wstring> log;
    return log;
}

class NItem : public kmr::StateObj<sItem> {
public:
    explicit NItem(std::wstring name, kmr::NType type = kmr::NType::empty) : StateObj(type, std::move(name)) {}

    void Update_First() override {
        StateObj::Update_First();
        PhaseLog().push_back(GetName() + L".first");
    }
    void Update() override {
        UpdateState();
        PhaseLog().push_back(GetName() + L".update");
        // Called after the entry is logged, so the callback already finds this object's own update
        // in PhaseLog.
        if (onUpdate) onUpdate();
    }
    void Update_Fixed() override {
        StateObj::Update_Fixed();
        PhaseLog().push_back(GetName() + L".fixed");
    }
    void Update_Last() override {
        StateObj::Update_Last();
        PhaseLog().push_back(GetName() + L".last");
    }

    // The default reads the current state. Pass PUSH to change something, so that the change
    // belongs to the current script line, as Attach does.
    kmr::CNode& Node(kmr::NStateGetMethod method = kmr::NStateGetMethod::CURRENT) {
        return *GetAbstractState(method).GetComponent<kmr::CNode>();
    }
    kmr::CTransform& Transform(kmr::NStateGetMethod method = kmr::NStateGetMethod::CURRENT) {
        return *GetAbstractState(method).GetComponent<kmr::CTransform>();
    }

    using NObj::MakeAlwaysAlive;

    std::function<void()> onUpdate;
};

inline std::shared_ptr<NItem> MakeItem(std::wstring name, kmr::NType type = kmr::NType::empty) {
    return std::make_shared<NItem>(std::move(name), type);
}

// Links child under parent, at the current line, as commands do.
inline bool Attach(kmr::NObj& parent, const std::shared_ptr<kmr::NObj>& child) {
    // The result is AddChild's own: false means that the link was refused.
    return parent.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->AddChild(child);
}

// Returns a reference to the node's list, not a copy; use ChildNames for a snapshot that outlives
// later changes.
inline const kmr::CNode::ChildList& ChildrenOf(kmr::NObj& obj) {
    return obj.GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CNode>()->GetChildren();
}

// Names of the listed children, in order.
inline std::vector<std::wstring> ChildNames(kmr::NObj& obj) {
    std::vector<std::wstring> names;
    for (const auto& child : ChildrenOf(obj)) names.push_back(child->GetName());
    return names;
}

class SceneWorld : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test name and process id together keep tests that run in parallel processes out
        // of each other's folders.
        _folder = std::filesystem::temp_directory_path() /
                  (std::string("kmr_scene_") + info->test_suite_name() + "_" + info->name() + "_" +
                   std::to_string(::getpid()));
        // A run that ended before TearDown may have left a folder of the same name behind.
        std::filesystem::remove_all(_folder);
        std::filesystem::create_directories(_folder / "read");
        std::filesystem::create_directories(_folder / "write");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader is started.
        std::ofstream(_folder / "read" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings disableDebugLog=\"true\" logDuringSkip=\"true\"/>\n"
               "\t<GameSettings/>\n</Quintaro>\n";
        kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        kmr::CStreamLoadMgr::GetInstance().Init((_folder / "read").wstring() + L"/",
                                                (_folder / "write").wstring() + L"/");
        // The log manager is given the stream loader, so the loader has to exist first and is
        // destroyed after it in TearDown.
        kmr::CLogMgr::CreateInstance(kmr::CStreamLoadMgr::GetInstance());
        TakeLog();

        kmr::CoreMgr::CreateInstance(nullptr);
        // The state must be in the list before the next line uses Entities() to give it a root.
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        Entities().pRoot = std::make_shared<kmr::NRoot>();
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
    }

    // Works backwards through SetUp: the object manager goes while the core and the log still
    // exist, the folder once no manager is left, and the base fixture last, since it removes the
    // debug output sink.
    void TearDown() override {
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::CLogMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        std::filesystem::remove_all(_folder);
        SceneTest::TearDown();
    }

    // The lines objects send, as "<object>: <line>", from RecordSentLines on.
    static std::vector<std::wstring>& SentLines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    static void RecordSentLines() {
        SentLines().clear();
        // The hook lasts until the base fixture resets the hooks at the end of the test, so each
        // test that wants the lines has to call this itself.
        kmr::GetSceneHooks().sendObjectLine = [](const std::wstring& name, const std::wstring& line) {
            SentLines().push_back(name + L": " + line);
        };
    }

    static kmr::Entities& Entities() { return kmr::CoreHelper::Entities(); }
    static kmr::NObj& Root() { return *Entities().pRoot; }
    static kmr::CObjMgr& ObjMgr() { return kmr::CObjMgr::GetInstance(); }

    // Every line logged since the last call (levels 0 to 2), warnings with "(warning) " in front.
    static std::wstring TakeLog() {
        // Lines pass through a writer thread; without the flush, the latest ones could be missing
        // from the text.
        kmr::test::FlushLog();
        return kmr::CLogMgr::GetInstance().TakeMemoryLog(true);
    }
    static bool Contains(const std::wstring& text, const std::wstring& part) {
        return text.find(part) != std::wstring::npos;
    }

private:
    std::filesystem::path _folder;
};

} // namespace scene_test
