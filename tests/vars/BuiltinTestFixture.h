#pragma once
// The variable-parser manager with a real log and the engine core: what the built-in tests
// evaluate expressions against. Variables live in one fake system table.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "support/LogCapture.h"
#include "core/CoreMgr.h"
#include "vars/BuiltinSources.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

namespace kmr::test {

class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreMgr::CreateInstance(nullptr);
        SetSystemVariableLookup([this](const std::wstring& name, bool) -> VNVar* {
            auto found = vars.find(name);
            return found == vars.end() ? nullptr : &found->second;
        });
        CVarParserMgr::CreateInstance();
    }

    void TearDown() override {
        CVarParserMgr::DestroyInstance();
        SetSystemVariableLookup({});
        SetTimeNowSource({});
        SetTimeZoneName({});
        SetWindowSizeSource({});
        SetPauseOwnerSource({});
        CoreMgr::DestroyInstance();
    }

    Calc::TokenPtr Eval(const std::wstring& expression) {
        return CVarParserMgr::GetInstance().GetVarParser()->Evaluate(expression, true);
    }
    const std::vector<std::wstring>& Errors() { return CVarParserMgr::GetInstance().GetVarParser()->GetErrors(); }
    bool HasError(const std::wstring& message) {
        for (const auto& e : Errors()) {
            if (e == message) return true;
        }
        return false;
    }

    // A variable of the fake table; the returned token is the variable's own value.
    Calc::TokenPtr SetVar(const std::wstring& name, const std::wstring& expression) {
        VNVar var;
        var.range = VNVarRange::GLOBAL;
        var.value = Eval(expression);
        vars[name] = var;
        return vars[name].value;
    }
    Calc::TokenPtr Var(const std::wstring& name) { return vars[name].value; }

    // A file below the read folder of the capture's temporary project.
    void WriteReadFile(const std::string& relative, const std::string& bytes) {
        WriteFile(log.Root() / "read" / relative, bytes);
    }
    // Script resources live in the data folder under the read folder.
    void WriteDataFile(const std::string& relative, const std::string& bytes) {
        WriteFile(log.Root() / "read" / "Data" / relative, bytes);
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    LogCapture log;
    std::unordered_map<std::wstring, VNVar> vars;
};

} // namespace kmr::test
