// The help pages staged beside the editor (apps/help, which scripts/run copies): every page the
// editor opens is there, and every link in them opens a page that is there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/HelpAddresses.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text, which
// then yields no anchors and no links.
std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The anchor a Markdown viewer gives a heading: lower case, blanks become "-", other
// punctuation goes.
std::string HeadingAnchor(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        // The character functions need a non-negative value, hence the unsigned copy. Bytes from
        // 0x80 up are kept so that UTF-8 letters survive. "What's new?" becomes "whats-new".
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
            anchor += static_cast<char>(std::tolower(u));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

// The returned reference points into a static map and stays valid while more pages are added. A
// page is not read again, so its file must not change after the first call.
const std::set<std::string>& Anchors(const fs::path& page) {
    // Read once per page: the command reference is long and has hundreds of links into itself.
    static std::map<fs::path, std::set<std::string>> known;
    const auto found = known.find(page);
    if (found != known.end()) return found->second;
    // The entry is created before it is filled, so a page without any anchor is remembered too.
    std::set<std::string>& anchors = known[page];
    const std::string text = ReadWhole(page);
    if (page.extension() == ".md") {
        std::istringstream lines(text);
        bool fenced = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("```", 0) == 0) fenced = !fenced;
            // Inside a fence a leading # is code, such as a shell comment, and no heading.
            if (fenced || line.empty() || line[0] != '#') continue;
            const std::size_t start = line.find_first_not_of('#');
            // A heading needs a blank after its # signs, so "#tag" is skipped. For "## After
            // publishing" start is 2, and the text from position 3 gives "after-publishing".
            if (start == std::string::npos || line[start] != ' ') continue;
            anchors.insert(HeadingAnchor(line.substr(start + 1)));
        }
    } else {
        static const std::regex id(R"re(\b(?:id|name)="([^"]+)")re");
        for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) anchors.insert((*it)[1]);
    }
    return anchors;
}

// A Markdown page without its fenced code blocks, whose brackets are no links.
std::string WithoutCodeBlocks(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    bool fenced = false;
    for (std::string line; std::getline(lines, line);) {
        // The fence lines themselves are dropped along with what they enclose.
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (!fenced) kept += line + "\n";
    }
    return kept;
}

// Every link of the pages in `folder` that does not open there, as "<page>: <link>".
std::vector<std::string> BrokenLinks(const fs::path& folder) {
    static const std::regex markdownLink(R"(\]\(([^)\s]+)\))");
    static const std::regex htmlLink(R"re(href="([^"]+)")re");
    std::vector<std::string> broken;
    // Subfolders are not entered, and the order of the entries is unspecified, so callers must not
    // rely on the order of the result.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path page = entry.path();
        if (page.extension() != ".md" && page.extension() != ".html") continue;
        std::string text = ReadWhole(page);
        if (page.extension() == ".md") text = WithoutCodeBlocks(text);
        const std::regex& linkPattern = page.extension() == ".md" ? markdownLink : htmlLink;
        for (std::sregex_iterator it(text.begin(), text.end(), linkPattern), end; it != end; ++it) {
            const std::string link = (*it)[1];
            // "Other.md#nowhere" splits into "Other.md" and "nowhere". Without a # the whole link
            // is the file, because substr accepts npos as its length.
            const std::size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const std::string anchor = hash == std::string::npos ? std::string() : link.substr(hash + 1);
            // A web address can never be checked from here: the pages name only local files.
            const bool local = file.find(':') == std::string::npos && file.rfind("//", 0) != 0;
            // A link such as "#after-publishing" has no file part and points into the page that
            // contains it.
            const fs::path target = file.empty() ? page : folder / file;
            // The file test comes before the anchor test, so Anchors reads only pages that exist.
            if (!local || !fs::is_regular_file(target) ||
                (!anchor.empty() && Anchors(target).count(anchor) == 0)) {
                broken.push_back(page.filename().string() + ": " + link);
            }
        }
    }
    return broken;
}

const fs::path kStaged = KMR_HELP_DIR;

TEST(HelpPagesTest, EveryPageTheEditorOpensIsStagedWithTheSectionsItOpens) {
    for (const char* file : kHelpPageFiles) {
        EXPECT_TRUE(fs::is_regular_file(kStaged / file)) << file;
    }
    const struct {
        const char* file;
        const char* section;
    } sections[] = {{kSupportPageFile, kSupportSection}, {kPublishGuideFile, kPublishGuideSection}};
    for (const auto& s : sections) {
        // The section must equal the anchor made from the heading, so rewording that heading in
        // the page fails here.
        EXPECT_EQ(Anchors(kStaged / s.file).count(s.section), 1u) << s.file << "#" << s.section;
    }
}

TEST(HelpPagesTest, EveryLinkOfTheStagedPagesOpensAStagedPage) {
    // Without the folder the directory iterator would throw; stopping here reports the path
    // instead.
    ASSERT_TRUE(fs::is_directory(kStaged)) << kStaged;
    const std::vector<std::string> broken = BrokenLinks(kStaged);
    std::string list;
    for (const std::string& link : broken) list += "\n  " + link;
    EXPECT_TRUE(broken.empty()) << "links to nothing:" << list;
}

TEST(HelpPagesTest, TheCheckFindsEachKindOfBrokenLink) {
    // The process id keeps test runs at the same time apart, and the removal clears what an
    // earlier process with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("kmr-help-pages-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before BrokenLinks reads them.
    std::ofstream(folder / "Guide.md") << "# Guide\n\n## After publishing\n\n"
                                          "[ok](Other.md) [ok](#after-publishing) [ok](Page.html#top)\n"
                                          "[missing](Gone.md) [web](https://help.invalid/x) [repo](data/Docs/Other.md)\n"
                                          "[no heading](Other.md#nowhere)\n"
                                          "```\n[in code](NotALink.md)\n```\n";
    std::ofstream(folder / "Other.md") << "# Other\n";
    std::ofstream(folder / "Page.html") << "<h1 id=\"top\">x</h1><a href=\"Guide.md#guide\">g</a><a href=\"X.md\">x</a>\n";
    const std::vector<std::string> broken = BrokenLinks(folder);
    fs::remove_all(folder);
    // A multiset ignores the order of the folder entries but still counts duplicates, so a link
    // reported twice would fail. The three links marked ok and the one inside the fence must not
    // appear.
    EXPECT_EQ(std::multiset<std::string>(broken.begin(), broken.end()),
              (std::multiset<std::string>{"Guide.md: Gone.md", "Guide.md: https://help.invalid/x",
                                          "Guide.md: data/Docs/Other.md", "Guide.md: Other.md#nowhere",
                                          "Page.html: X.md"}));
}

} // namespace
} // namespace KmrEditor::test
