#pragma once
// Shared pieces of the scene tests: a fixture that owns the line context and records failed
// checks, and small components that log what happens to them.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/os.h"
#include "scene/Component.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"
#include "support/LogFlush.h"

namespace scene_test {

// Sets the line the main parser stands on, play mode and the play line, and collects every
// failed-check report made during a test.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmr::SceneLineContext() = {};
        kmr::SetLineContextSource({});
        kmr::GetSceneHooks() = {};
        // The log manager's writer thread sends its lines here too.
        kmr::platform::os::setDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(_reportsMutex);
            _reports.emplace_back(text);
        });
    }
    void TearDown() override {
        kmr::platform::os::setDebugOutputSink({});
        kmr::SceneLineContext() = {};
        kmr::SetLineContextSource({});
        kmr::GetSceneHooks() = {};
    }

    static void SetLine(int line) { kmr::SceneLineContext().curScriptLine = line; }
    static void StartPlay(int play_line) {
        kmr::SceneLineContext().gamemode_triggerline = play_line;
        kmr::SceneLineContext().gameplaymode = true;
    }
    static void StopPlay() {
        kmr::SceneLineContext().gameplaymode = false;
        kmr::SceneLineContext().gamemode_triggerline = -1;
    }

    // Failed checks reported so far whose condition is exactly this text.
    int FailedChecks(const std::string& condition) const { return CountReports("FAILED CHECK: " + condition + " "); }
    int AllFailedChecks() const { return CountReports("FAILED CHECK: "); }

private:
    int CountReports(const std::string& prefix) const {
        kmr::test::FlushLog();
        std::lock_guard lock(_reportsMutex);
        int count = 0;
        for (const auto& report : _reports) count += report.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    mutable std::mutex _reportsMutex;
    std::vector<std::string> _reports;
};

// What the recording components saw, in order: "<name>.<event>".
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

// A component that records its phases under its own name and carries a value to copy.
template <int Ordinal>
class Recorder : public kmr::CComponent {
public:
    static constexpr kmr::ComponentOrdinal kOrdinal =
        static_cast<kmr::ComponentOrdinal>(static_cast<int>(kmr::ComponentOrdinal::FirstUnlisted) + Ordinal);

    explicit Recorder(std::string name = "r" + std::to_string(Ordinal), int value = 0)
        : CComponent(kOrdinal), name(std::move(name)), value(value) {}
    Recorder(const Recorder& other) : CComponent(other), name(other.name), value(other.value) { ++clones; }
    ~Recorder() override { Events().push_back(name + ".destroyed"); }

    std::unique_ptr<kmr::CComponent> Clone() const override { return std::make_unique<Recorder>(*this); }
    void SaveToData(pugi::xml_node components) override {
        components.append_child(("Recorder" + std::to_string(Ordinal)).c_str()).append_attribute("value") = value;
    }
    void Update_First() override { Events().push_back(name + ".Update_First"); }
    void Update() override { Events().push_back(name + ".Update"); }
    bool UpdateInput() override {
        Events().push_back(name + ".UpdateInput");
        return usesInput;
    }
    void Update_Last() override { Events().push_back(name + ".Update_Last"); }
    void Update_Fixed() override { Events().push_back(name + ".Update_Fixed"); }
    void OnRevive() override {
        Events().push_back(name + ".OnRevive");
        ++revived;
    }
    void OnTerminate() override {
        Events().push_back(name + ".OnTerminate");
        ++terminated;
    }

    std::string name;
    int value = 0;
    bool usesInput = false;
    int revived = 0;
    int terminated = 0;
    inline static int clones = 0;
};

} // namespace scene_test
