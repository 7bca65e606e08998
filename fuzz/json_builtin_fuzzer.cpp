// Feeds a JSON file to the script built-in that reads one into a hash map, then shows, copies and
// compares the value it built. The file sits in a throw-away project where scripts read data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ProjectFolder.h"
#include "core/CoreMgr.h"
#include "vars/ContainerBound.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

namespace {

struct Fixture {
    kmr::fuzz::ProjectFolder project;

    Fixture() {
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::SetSystemVariableLookup([](const std::wstring&, bool) -> kmr::VNVar* { return nullptr; });
        kmr::CVarParserMgr::CreateInstance();
        // Small, so that wide files reach the bound as often as deep ones reach theirs.
        kmr::SetMaxContainerElements(10'000);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    fixture.project.Put("Data/Scripts/t.json", std::string_view(reinterpret_cast<const char*>(data), size));
    fixture.project.StartLoader();
    Calc::VarParser& parser = *kmr::CVarParserMgr::GetInstance().GetVarParser();
    const Calc::TokenPtr value = parser.Evaluate(L"kmCreateVarHashMapFromJson(\"Scripts/t.json\")", false);
    if (!value) __builtin_trap();
    if (value->type != Calc::TokenType::HASH_MAP && value->type != Calc::TokenType::INVALID) __builtin_trap();
    (void)value->ToString();
    std::unique_ptr<Calc::Token> copy = value->Clone();
    if (value->type == Calc::TokenType::HASH_MAP && !copy->Equals(*value)) __builtin_trap();
    return 0;
}
