// Feeds arbitrary text to the expression tokenizer and evaluator, and turns every result back
// into text, copies and compares it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FakeVarHost.h"
#include "FuzzInput.h"
#include "platform/os.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"

namespace {

struct Fixture {
    Calc::VarParser parser;
    kmr::test::FakeVarHost host{parser};

    Fixture() {
        // Failed checks are expected on hostile input; keep the output readable.
        kmr::platform::os::setDebugOutputSink([](std::string_view) {});
        auto list = std::make_shared<Calc::ListToken>();
        for (double x : {1.0, 2.5, -3.0}) list->list.push_back(std::make_shared<Calc::Token>(x));
        auto map = std::make_shared<Calc::HashMapToken>();
        map->map.emplace(L"k", Calc::Token::MakeString(L"v"));
        map->map.emplace(L"l", list->Clone());
        Set(L"a", std::make_shared<Calc::Token>(1.0));
        Set(L"s", Calc::Token::MakeString(L"ab"));
        Set(L"lst", list);
        Set(L"m", map);
        host.functions[L"f"] = [](const Calc::TokenList& args, Calc::VarParser& parser) -> Calc::TokenPtr {
            if (args.empty()) return std::make_shared<Calc::Token>(3.0);
            return Calc::TokenPtr(args[0]->Clone());
        };
        host.functions[L"bad"] = [](const Calc::TokenList&, Calc::VarParser& parser) -> Calc::TokenPtr {
            parser.AddInvalidInputError();
            return Calc::Token::InitInvalid();
        };
    }
    void Set(const wchar_t* name, Calc::TokenPtr value) {
        kmr::VNVar var;
        var.value = std::move(value);
        host.variables[name] = var;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    const std::wstring text = kmr::fuzz::ToWide(data, size);
    // Memory that grows from input to input makes libFuzzer run its leak scan every time.
    fixture.host.lookups.clear();
    fixture.host.lookups.shrink_to_fit();

    Calc::TokenPtr value = fixture.parser.Evaluate(text, false);
    if (!value) __builtin_trap();
    (void)value->ToString();
    (void)value->ToStringQuoted();
    std::unique_ptr<Calc::Token> copy = value->Clone();
    if (value->type != Calc::TokenType::FLOAT && !copy->Equals(*value)) __builtin_trap();

    std::unique_ptr<Calc::Token> read = Calc::Token::Str2Token(text);
    (void)read->ToString();
    (void)kmr::IsValidVarName(text);
    return 0;
}
