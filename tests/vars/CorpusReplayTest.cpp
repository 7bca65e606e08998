/*
 * Feeds each file of the corpus folder to the variable parser, once decoded as UTF-8 and once with
 * one character per byte, and checks that evaluation still yields a token. A fake host supplies
 * one list variable and one function that inputs can refer to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FakeVarHost.h"
#include "foundation/Helper.h"
#include "vars/Token.h"
#include "vars/VarParser.h"

namespace {

// The inputs the fuzz target found interesting (and every crash it once found) must still give
// a value without tripping the sanitizers.
TEST(CorpusReplayTest, EveryFuzzInputEvaluatesToAValue) {
    Calc::VarParser parser;
    kmr::test::FakeVarHost host(parser);
    auto list = std::make_shared<Calc::ListToken>();
    list->list.push_back(std::make_shared<Calc::Token>(1.0));
    kmr::VNVar var;
    var.value = list;
    host.variables[L"lst"] = var;
    host.functions[L"f"] = [](const Calc::TokenList& args, Calc::VarParser&) -> Calc::TokenPtr {
        return args.empty() ? std::make_shared<Calc::Token>(3.0) : Calc::TokenPtr(args[0]->Clone());
    };

    const std::filesystem::path corpus = std::filesystem::path(KMR_SOURCE_DIR) / "tests/vars/corpus";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::wstring text(bytes.begin(), bytes.end()); // one character per byte, as the target falls back to
        for (const std::wstring& input : {NHelper::Utf8ToWString(bytes), text}) {
            Calc::TokenPtr value = parser.Evaluate(input, false);
            ASSERT_TRUE(value) << entry.path();
            // An empty text is accepted just for blank and string values; a value of another type
            // must print something.
            EXPECT_FALSE(value->ToString().empty() && value->type != Calc::TokenType::BLANK &&
                         value->type != Calc::TokenType::STRING)
                << entry.path();
            // The direct conversion from text to token must also return something for the same
            // input.
            EXPECT_TRUE(Calc::Token::Str2Token(input));
        }
        ++replayed;
    }
    // Without this check, an empty folder would pass with nothing replayed.
    EXPECT_GT(replayed, 0) << "no corpus found under " << corpus;
}

} // namespace
