// Feeds arbitrary text to the expression tokenizer and evaluator, and turns every result back
// into text, copies and compares it. Built by hand with clang (see README); not part of the
// CMake build.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FakeVarHost.h"
#include "platform/os.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"

namespace {

// Lenient UTF-8: a well-formed sequence gives its code point, any other byte stands for itself,
// so every input reaches the parser and multi-byte characters are exercised too.
std::wstring ToWide(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    text.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t b = data[i];
        const std::size_t extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        if (b < 0x80 || extra == 0 || i + extra >= size) {
            text += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        std::uint32_t cp = b & (0x3F >> extra);
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (data[i + k] & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            text += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        text += static_cast<wchar_t>(cp);
        i += extra + 1;
    }
    return text;
}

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
    const std::wstring text = ToWide(data, size);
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
