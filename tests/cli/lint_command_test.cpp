// fcat lint on broken packages, one mistake each: every finding names the file, line,
// column, severity and the element or value at fault. And the README's package example
// lints clean.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cli/fcat_runner.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// The alias Owned gives the mask rules a name to use. IndexWith edits this text by searching for
// pieces of it, so rewording it can break the rows that call IndexWith.
constexpr const char* kIndex = R"(<Package>
  <Description PackageVersion="2025-01-02T03:04:05Z"/>
  <Alias Name="Owned" Value="0x1"/>
  <Link file="cats.xml"/>
</Package>
)";

// A category file of one category whose one rule is `rule`.
std::string Cats(const std::string& rule, const std::string& criteria = R"(<Criteria weight="5">)",
                 const std::string& more = {}) {
    return "<Categories>\n"
           "  <Category id=\"11111111-1111-1111-1111-111111111111\" name=\"Tools\">\n"
           "    " +
           criteria + "\n      " + rule +
           "\n    </Criteria>\n"
           "  </Category>\n" +
           more + "</Categories>\n";
}

// Replaces the first occurrence of `from`, which must be in kIndex: replace throws when find gives
// npos. To insert an element, callers replace "<Link" with the new element followed by "<Link"
// again.
std::string IndexWith(const std::string& from, const std::string& to) {
    std::string text = kIndex;
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Has to stay above kCases, whose initialisers read it at startup: objects of one file are
// initialised in the order of their definitions.
const std::string kRule = R"(<Equal field="File.Name" value="tool"/>)";

// One broken package with the one finding that must be among those reported for it. The expected
// line and column are not stored but worked out from `at`, so a row stays right when the text
// around its mistake moves.
struct LintCase {
    const char* name;
    std::string index;
    std::string cats;
    const char* file;  // where the finding is: "index.xml" or "cats.xml"
    const char* at;    // the finding points at the first occurrence of this text
    const char* severity;
    const char* element;
    const char* value;  // the offending text the finding names; null: not checked
    int exitCode;       // -1: not checked
};

// The exit code belongs to the whole package, not to the finding of the row: UnknownElement
// expects a warning but exit code 2, and the row after it looks for the error in the same text.
// `at` has to be long enough that its first occurrence is the right one. "<And>" with its bracket
// does not match "<AndN>", and LinkedTwice adds "</Package>" to reach the second link.
// CriteriaBeforeFirstCategory cuts 13 characters, "<Categories>" and its line break, to put its
// own opening before the rest.
const LintCase kCases[] = {
    {"VersionThatDoesNotParse", kIndex,
     Cats(R"(<GreaterOrEqual field="Product.Version" value="twelve"/>)"), "cats.xml",
     R"(value="twelve")", "warning", "GreaterOrEqual", "twelve", 0},
    {"UnknownField", kIndex, Cats(R"(<Equal field="File.Nme" value="x"/>)"), "cats.xml",
     R"(field="File.Nme")", "error", "Equal", "File.Nme", 2},
    {"OperationTheFieldRefuses", kIndex, Cats(R"(<Greater field="File.Name" value="a"/>)"),
     "cats.xml", R"(field="File.Name")", "error", "Greater", "File.Name", 2},
    {"TextOperationOnEqualOnlyField", kIndex,
     Cats(R"(<Contains field="Certificate.Serial" value="ab"/>)"), "cats.xml",
     R"(field="Certificate.Serial")", "error", "Contains", "Certificate.Serial", 2},
    {"NeitherAliasNorNumber", kIndex, Cats(R"(<FlagSet field="Signature.Flags" value="Ownd"/>)"),
     "cats.xml", R"(value="Ownd")", "error", "FlagSet", "Ownd", 2},
    {"BadNumberInList", kIndex, Cats(R"(<In field="File.Format" value="1, Scrpt"/>)"), "cats.xml",
     R"(value="1, Scrpt")", "error", "In", "1, Scrpt", 2},
    {"OctalNumber", kIndex, Cats(R"(<Equal field="File.Format" value="010"/>)"), "cats.xml",
     R"(value="010")", "warning", "Equal", "010", 0},
    {"WeightNotANumber", kIndex, Cats(kRule, R"(<Criteria weight="heavy">)"), "cats.xml",
     R"(weight="heavy")", "warning", "Criteria", "heavy", 0},
    {"MisspeltAttribute", kIndex, Cats(R"(<Equal field="File.Name" Value="a"/>)"), "cats.xml",
     R"(Value="a")", "warning", "Equal", "a", 2},
    {"OneOperandAndN", kIndex, Cats(R"(<AndN><Equal field="File.Name" value="a"/></AndN>)"),
     "cats.xml", "<AndN>", "warning", "AndN", nullptr, -1},
    {"BinaryAndInsideAndN", kIndex,
     Cats(
         R"(<AndN><And><Equal field="File.Name" value="a"/><Equal field="File.Path" value="b"/></And><Equal field="Product.Name" value="c"/></AndN>)"),
     "cats.xml", "<And>", "error", "And", nullptr, 2},
    {"BinaryOrBelowNotInsideOrN", kIndex,
     Cats(
         R"(<OrN><Not><Or><Equal field="File.Name" value="a"/><Equal field="File.Path" value="b"/></Or></Not><Equal field="Product.Name" value="c"/></OrN>)"),
     "cats.xml", "<Or>", "error", "Or", nullptr, 2},
    {"TwoConditionsSideBySide", kIndex,
     Cats(R"(<Equal field="File.Name" value="a"/><Equal field="File.Path" value="b"/>)"),
     "cats.xml", "<Criteria", "error", "Criteria", nullptr, 2},
    {"EmptyAndN", kIndex, Cats("<AndN></AndN>"), "cats.xml", "<AndN>", "error", "AndN", nullptr, 2},
    {"UnknownElement", kIndex, Cats(R"(<Equals field="File.Name" value="a"/>)"), "cats.xml",
     "<Equals", "warning", "Equals", nullptr, 2},
    {"UnknownElementLeavesCriteriaEmpty", kIndex, Cats(R"(<Equals field="File.Name" value="a"/>)"),
     "cats.xml", "<Criteria", "error", "Criteria", nullptr, 2},
    {"LikeWithoutWildcard", kIndex, Cats(R"(<Like field="File.Name" value="make"/>)"), "cats.xml",
     R"(value="make")", "warning", "Like", "make", 0},
    {"MaskThatNeverHolds", kIndex, Cats(R"(<FlagSetAny field="Signature.Flags" value="0"/>)"),
     "cats.xml", R"(value="0")", "warning", "FlagSetAny", "0", 0},
    {"ContradictoryEquals", kIndex,
     Cats(
         R"(<AndN><Equal field="File.Name" value="a"/><Equal field="File.Name" value="B"/></AndN>)"),
     "cats.xml", "<AndN>", "warning", "AndN", nullptr, 0},
    {"CriteriaSkippedByVersion", kIndex, Cats(kRule, R"(<Criteria Version="2" weight="5">)"),
     "cats.xml", R"(Version="2")", "warning", "Criteria", "2", 0},
    {"TextBeyondTheCache", kIndex,
     Cats(R"(<Equal field="File.Name" value=")" + std::string(70000, 'a') + R"("/>)"), "cats.xml",
     R"(value="aaa)", "error", "Equal", nullptr, 2},
    {"DuplicateCategory", kIndex,
     Cats(kRule, R"(<Criteria weight="5">)",
          R"(  <Category id="11111111-1111-1111-1111-111111111111" name="Again"/>
)"),
     "cats.xml", R"(id="11111111-1111-1111-1111-111111111111" name="Again")", "warning", "Category",
     "11111111-1111-1111-1111-111111111111", 0},
    {"ChildThatNoFileDefines", kIndex,
     Cats(kRule, R"(<ChildCategory id="99999999-9999-9999-9999-999999999999"/><Criteria>)"),
     "cats.xml", R"(id="99999999)", "error", "ChildCategory",
     "99999999-9999-9999-9999-999999999999", 2},
    {"CategoryIdOfWrongLength", kIndex,
     Cats(kRule, R"(<Criteria weight="5">)", R"(  <Category id="1234" name="Short"/>
)"),
     "cats.xml", R"(id="1234")", "error", "Category", "1234", 2},
    {"CategoryThatNeverMatches", kIndex,
     Cats(kRule, R"(<Criteria weight="5">)",
          R"(  <Category id="33333333-3333-3333-3333-333333333333" name="Empty"/>
)"),
     "cats.xml", R"(<Category id="33333333)", "warning", "Category",
     "33333333-3333-3333-3333-333333333333", 0},
    {"CriteriaBeforeFirstCategory", kIndex,
     "<Categories>\n  <Criteria><Equal field=\"File.Name\" value=\"x\"/></Criteria>\n" +
         Cats(kRule).substr(13),
     "cats.xml", R"(<Criteria><Equal)", "warning", "Criteria", nullptr, 0},
    {"MalformedXml", kIndex, Cats(R"(<Equal field="File.Name" value="a">)"), "cats.xml",
     "Criteria>\n  </Category>", "error", "", nullptr, 2},
    {"AliasDefinedTwice", IndexWith("<Link", R"(<Alias Name="Owned" Value="0x2"/>
  <Link)"),
     Cats(kRule), "index.xml", R"(Name="Owned" Value="0x2")", "error", "Alias", "Owned", 2},
    {"ReleaseDateThatDoesNotParse", IndexWith("2025-01-02T03:04:05Z", "2025-01-02"), Cats(kRule),
     "index.xml", "PackageVersion", "error", "Description", "2025-01-02", 2},
    {"ReleaseDateFraction", IndexWith("05Z", "05.5Z"), Cats(kRule), "index.xml", "PackageVersion",
     "warning", "Description", "2025-01-02T03:04:05.5Z", 0},
    {"ChildCircle", kIndex,
     Cats(kRule,
          R"(<ChildCategory id="22222222-2222-2222-2222-222222222222"/><Criteria weight="5">)",
          R"(  <Category id="22222222-2222-2222-2222-222222222222" name="Back">
    <ChildCategory id="11111111-1111-1111-1111-111111111111"/>
  </Category>
)"),
     "cats.xml", R"(<Category id="22222222)", "warning", "Category",
     "22222222-2222-2222-2222-222222222222", 0},
    {"SelfChild", kIndex,
     Cats(kRule,
          R"(<ChildCategory id="11111111-1111-1111-1111-111111111111"/><Criteria weight="5">)"),
     "cats.xml", R"(id="11111111-1111-1111-1111-111111111111"/>)", "error", "ChildCategory",
     "11111111-1111-1111-1111-111111111111", 2},
    {"IdWithNonHexDigit", kIndex,
     Cats(kRule, R"(<Criteria weight="5">)",
          R"(  <Category id="3333333g-3333-3333-3333-333333333333" name="G"><Criteria>)" + kRule +
              R"(</Criteria></Category>
)"),
     "cats.xml", R"(id="3333333g)", "warning", "Category", "3333333g-3333-3333-3333-333333333333",
     0},
    {"NotWithoutCondition", kIndex, Cats("<Not></Not>"), "cats.xml", "<Not>", "error", "Not",
     nullptr, 2},
    {"NestedTooDeeply", kIndex,
     [] {
         // Builds 1001 nested Not elements around one valid condition. They all stand on one line,
         // and since `at` takes the first "<Not>", the finding is expected at the outermost one.
         std::string rule;
         for (int i = 0; i < 1001; ++i)
             rule += "<Not>";
         // Without a condition the innermost Not would be empty, which is a mistake of its own
         // (NotWithoutCondition).
         rule += kRule;
         // As many closing tags as opening ones keep the XML well-formed, so the nesting is the
         // only mistake.
         for (int i = 0; i < 1001; ++i)
             rule += "</Not>";
         return Cats(rule);
     }(),
     "cats.xml", "<Not>", "error", "Not", nullptr, 2},
    {"CriteriaVersionNotANumber", kIndex, Cats(kRule, R"(<Criteria Version="two">)"), "cats.xml",
     R"(Version="two")", "error", "Criteria", "two", 2},
    {"AliasValueNotANumber", IndexWith("0x1", "one"), Cats(kRule), "index.xml", R"(Value="one")",
     "error", "Alias", "one", 2},
    {"LinkedTwice", IndexWith("<Link", R"(<Link file="cats.xml"/>
  <Link)"),
     Cats(kRule), "index.xml", R"(file="cats.xml"/>
</Package>)",
     "warning", "Link", "cats.xml", 0},
    {"UnknownIndexElement", IndexWith("<Link", R"(<Links file="more.xml"/>
  <Link)"),
     Cats(kRule), "index.xml", "<Links", "warning", "Links", nullptr, 0},
    {"ReleaseDateMissing", IndexWith(R"(<Description PackageVersion="2025-01-02T03:04:05Z"/>)", ""),
     Cats(kRule), "index.xml", "<Package>", "warning", "", nullptr, 0},
    {"LinkToMissingFile", IndexWith("cats.xml", "gone.xml"), Cats(kRule), "index.xml",
     R"(file="gone.xml")", "error", "Link", "gone.xml", 2},
    {"LinkWithWrongExtension", IndexWith("cats.xml", "cats.txt"), Cats(kRule), "index.xml",
     R"(file="cats.txt")", "error", "Link", "cats.txt", 2},
};

// GoogleTest finds this overload through the namespace of LintCase and prints the name of the row
// instead of the raw bytes of the struct.
void PrintTo(const LintCase& c, std::ostream* out) {
    *out << c.name;
}

// 1-based line and column of the first occurrence of `text` (ASCII files).
std::pair<std::size_t, std::size_t> PositionOf(const std::string& file, const std::string& text) {
    const std::size_t at = file.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    // The search begins one character before the text, so a text that itself starts with a line
    // break still counts as part of the line it ends. At offset 0 the subtraction would wrap
    // around and search the whole file.
    const std::size_t lineStart = file.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(
                                     file.begin(), file.begin() + static_cast<long>(at), '\n'));
    // On the first line there is no line break to measure from, so the column is the offset plus
    // one.
    const std::size_t column = lineStart == std::string::npos ? at + 1 : at - lineStart;
    return {line, column};
}

// The size is compared first because the subtraction would wrap around for a shorter `text`, and
// compare throws on a start beyond the end.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// GoogleTest builds a new fixture for each row, so rows share neither package nor cache. m_scratch
// must be declared before m_fcat, whose initialiser asks it for the directory.
class LintTest : public ::testing::TestWithParam<LintCase> {
protected:
    ScratchDirectory m_scratch;
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};
};

// Writes the package of the row, lints it with JSON output and searches the findings for one that
// agrees in all the fields the row gives. Further findings are allowed, since one mistake can
// cause several.
TEST_P(LintTest, FindingNamesFileLineColumnSeverityAndElement) {
    const LintCase& c = GetParam();
    const auto dir = m_scratch.Root() / "pkg";
    std::filesystem::create_directories(dir);
    WriteFile(dir / "index.xml", c.index);
    WriteFile(dir / "cats.xml", c.cats);
    const RunResult result =
        m_fcat.Run({"--package", (dir / "index.xml").string(), "--json", "lint"});
    // OneOperandAndN is the row that leaves the exit code open.
    if (c.exitCode >= 0) {
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    }
    EXPECT_EQ(result.out.find("component/"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("component/"), std::string::npos) << result.err;

    const std::string& text = std::string(c.file) == "index.xml" ? c.index : c.cats;
    const auto [line, column] = PositionOf(text, c.at);
    const nlohmann::json findings = result.Json();
    bool found = false;
    for (const auto& finding : findings) {
        // All conditions have to hold for the same finding, and a match is kept while the loop
        // goes on. The slash before the file name makes the whole last part of the path count. A
        // finding may lack "value", which then reads as empty text, while a missing key among the
        // others throws and fails the test.
        found =
            found || (EndsWith(finding.at("file"), std::string("/") + c.file) &&
                      finding.at("line") == line && finding.at("column") == column &&
                      finding.at("severity") == c.severity && finding.at("element") == c.element &&
                      (!c.value || finding.value("value", "") == c.value) &&
                      !finding.at("message").get<std::string>().empty());
    }
    // The dump is cut at 4000 characters because a row such as TextBeyondTheCache works with a
    // value of 70000.
    EXPECT_TRUE(found) << "expected a " << c.severity << " on " << c.element << " at " << c.file
                       << ":" << line << ":" << column << ", got\n"
                       << findings.dump(2).substr(0, 4000);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(BrokenPackages, LintTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For tests that write their own packages, often several in one test. As in LintTest, m_scratch
// has to come before m_fcat.
class LintRunTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};

    // Each call writes to the same directory and returns the same path, so a second package
    // replaces the first one, and a path kept from an earlier call then leads to the new files.
    // `catsName` has to be the name that the index text links.
    std::filesystem::path WritePackage(const std::string& index, const std::string& cats,
                                       const std::string& catsName = "cats.xml") const {
        const auto dir = m_scratch.Root() / "pkg";
        std::filesystem::create_directories(dir);
        WriteFile(dir / "index.xml", index);
        WriteFile(dir / catsName, cats);
        return dir / "index.xml";
    }
};

// The package example of the README: the index file and the category file, split at their
// "<!-- name -->" lines.
std::pair<std::string, std::string> ReadmeExample() {
    const std::string readme = ReadFile(std::filesystem::path(FCAT_SOURCE_DIR) / "README.md");
    const std::size_t guide = readme.find("## Writing a package");
    EXPECT_NE(guide, std::string::npos);
    // Takes the first xml block after the heading, so an xml block placed in between in the README
    // would be read instead.
    const std::size_t begin = readme.find("```xml\n", guide);
    EXPECT_NE(begin, std::string::npos);
    // The 7 characters of the opening fence with its line break are skipped, otherwise the search
    // for the closing fence would find the opening one.
    const std::size_t end = readme.find("```", begin + 7);
    const std::string example = readme.substr(begin + 7, end - begin - 7);
    const std::size_t split = example.find("<!-- tools.xml -->");
    // rfind with position 0 can only match at the very start, so this demands that the index file
    // comes first in the block. Both marker lines stay in the returned texts, where they are XML
    // comments.
    EXPECT_EQ(example.rfind("<!-- index.xml -->", 0), 0u) << example;
    EXPECT_NE(split, std::string::npos) << example;
    return {example.substr(0, split), example.substr(split)};
}

TEST_F(LintRunTest, ReadmeExampleLintsClean) {
    const auto [indexText, toolsText] = ReadmeExample();
    const auto index = WritePackage(indexText, toolsText, "tools.xml");

    // With --strict a mere warning would give exit code 2 as well, and the empty array shows that
    // there is no finding of either severity.
    const RunResult json = m_fcat.Run({"--package", index.string(), "--json", "lint", "--strict"});
    EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
    EXPECT_EQ(json.Json(), nlohmann::json::array());
    // The summary is part of the text output, so it needs a second run without --json. Its counts
    // change with the README example.
    const RunResult text = m_fcat.Run({"--package", index.string(), "lint"});
    EXPECT_NE(text.out.find(": ok, 2 categories, 2 rules"), std::string::npos) << text.out;
}

// Lint finds an error exactly when compile refuses: over variants of the README example
// with one attribute dropped or its value replaced, or an empty element inserted.
TEST_F(LintRunTest, LintRefusesExactlyWhatCompileRefuses) {
    const auto [indexText, toolsText] = ReadmeExample();
    std::vector<std::string> variants;
    // Each attribute gives three variants: one without it and two with the value x or 0. `at` is
    // at the equals sign, `name` at the first letter of the attribute's name and `close` at the
    // quote that ends its value.
    for (std::size_t at = toolsText.find("=\""); at != std::string::npos;
         at = toolsText.find("=\"", at + 1)) {
        const std::size_t name = toolsText.rfind(' ', at) + 1;
        const std::size_t close = toolsText.find('"', at + 2);
        // Cutting from name - 1 also removes the space before the attribute: <Equal field="a"
        // value="b"/> becomes <Equal value="b"/>.
        variants.push_back(toolsText.substr(0, name - 1) + toolsText.substr(close + 1));
        // The text before at + 2 ends with the opening quote and the rest begins with the closing
        // one, so only the value between them changes.
        for (const char* value : {"x", "0"})
            variants.push_back(toolsText.substr(0, at + 2) + value + toolsText.substr(close));
    }
    for (std::size_t at = toolsText.find('<'); at != std::string::npos;
         at = toolsText.find('<', at + 1)) {
        const std::size_t end = toolsText.find_first_of(" />", at + 1);
        // Closing tags and comments are passed over because the insertion below only makes sense
        // before an opening tag. The root is left out because an element before it would give the
        // file two roots.
        if (toolsText[at + 1] == '/' || toolsText[at + 1] == '!' ||
            toolsText.substr(at + 1, end - at - 1) == "Categories")
            continue;
        for (const char* name : {"And", "Equal", "Frobnicate"}) {
            // The new element takes over the bracket already there and a new one is added for the
            // old tag: with And, "<Equal" becomes "<And/><Equal".
            variants.push_back(toolsText.substr(0, at + 1) + name + "/><" +
                               toolsText.substr(at + 1));
        }
    }
    // Keeps the test from passing on few or no variants if the README example shrinks or the
    // searches above stop matching.
    ASSERT_GT(variants.size(), 60u);
    for (const std::string& variant : variants) {
        const auto index = WritePackage(indexText, variant, "tools.xml");
        const RunResult compile = m_fcat.Run({"--package", index.string(), "compile"});
        const RunResult lint = m_fcat.Run({"--package", index.string(), "--json", "lint"});
        std::size_t errors = 0;
        for (const auto& finding : lint.Json())
            errors += finding.at("severity") == "error" ? 1 : 0;
        // The comparison works in both directions: it fails when lint misses an error that compile
        // refuses and when lint reports one that compile accepts. The variant is printed because
        // the next one overwrites its files.
        EXPECT_EQ(compile.exitCode == 2, errors > 0) << variant << "\n" << compile.err << lint.out;
        // Without --strict warnings alone leave the exit code at 0.
        EXPECT_EQ(lint.exitCode, errors > 0 ? 2 : 0);
    }
}

// A text that grows beyond what the cache holds only when case-folded is refused by compile
// alone; lint places the refusal at the rule and keeps the module's trace for -v.
TEST_F(LintRunTest, CompileRefusalIsPlacedAtItsRule) {
    // In UTF-8 the text takes 30000 * 2 = 60000 bytes as written and 30000 * 3 = 90000 once
    // folded. The 65535 that the message must name lies between the two, so only the folded text
    // is too long.
    std::string folded;
    for (int i = 0; i < 30000; ++i)
        folded += "\xC5\x89";  // U+0149, which folds to two characters of three bytes
    // The second category has nothing wrong with it. It is there to show that the refusal is
    // placed at the rule that caused it and that no finding falls on its neighbour.
    const std::string cats =
        Cats(R"(<Equal field="File.Name" value=")" + folded + R"("/>)", R"(<Criteria weight="5">)",
             R"(  <Category id="22222222-2222-2222-2222-222222222222" name="Fine">
    <Criteria><Equal field="File.Name" value="x"/></Criteria>
  </Category>
)");
    const auto index = WritePackage(kIndex, cats);
    const RunResult result = m_fcat.Run({"--package", index.string(), "--json", "lint"});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    const nlohmann::json findings = result.Json();
    // Stops the test here if the count is wrong, because the lines below read the first finding.
    ASSERT_EQ(findings.size(), 1u) << findings.dump(2);
    EXPECT_EQ(findings[0].at("element"), "Criteria");
    EXPECT_EQ(findings[0].at("line"), 3);
    EXPECT_EQ(findings[0].at("column"), 5);
    EXPECT_NE(findings[0].at("message").get<std::string>().find("65535"), std::string::npos);
    EXPECT_EQ(result.err, "");

    // The same package again, now with -v: the trace must go to the error stream and stay out of
    // the findings. The run before had to leave that stream empty.
    const RunResult traced = m_fcat.Run({"--package", index.string(), "-v", "300", "lint"});
    EXPECT_NE(traced.err.find("String too long"), std::string::npos) << traced.err;
    EXPECT_EQ(traced.out.find("String too long"), std::string::npos) << traced.out;
}

TEST_F(LintRunTest, StrictTurnsWarningsIntoErrorsAndEveryProblemIsReported) {
    // Four mistakes in one rule, warnings and errors mixed, so that stopping at the first error
    // would lose the later ones.
    const auto index = WritePackage(
        kIndex,
        Cats(
            R"(<OrN><Like field="File.Name" value="make"/><Equal field="File.Nme" value="a"/><Less field="File.Version" value="x"/><Equal field="Fle.Path" value="b"/></OrN>)"));
    const RunResult plain = m_fcat.Run({"--package", index.string(), "--json", "lint"});
    EXPECT_EQ(plain.exitCode, 2);
    std::vector<std::string> seen;
    for (const auto& finding : plain.Json())
        seen.push_back(finding.at("severity").get<std::string>() + " " +
                       finding.at("value").get<std::string>());
    // Comparing whole lists checks the number and the order too: the findings come in the order of
    // the text, not sorted by severity.
    EXPECT_EQ(seen, (std::vector<std::string>{"warning make", "error File.Nme", "warning x",
                                              "error Fle.Path"}));

    // This overwrites the package above, whose results have already been read.
    const auto warningsOnly =
        WritePackage(kIndex, Cats(R"(<Like field="File.Name" value="make"/>)"));
    const RunResult lenient = m_fcat.Run({"--package", warningsOnly.string(), "lint"});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.out;
    // The rule starts at column 7, and <Like field="File.Name" with the space after it takes 24
    // characters, so value= stands at column 31.
    EXPECT_NE(lenient.out.find("cats.xml:4:31: warning: Like value=\"make\": "), std::string::npos)
        << lenient.out;
    const RunResult strict = m_fcat.Run({"--package", warningsOnly.string(), "lint", "--strict"});
    EXPECT_EQ(strict.exitCode, 2);
    // The finding keeps its position and only its severity changes.
    EXPECT_NE(strict.out.find("cats.xml:4:31: error: Like"), std::string::npos) << strict.out;
}

TEST_F(LintRunTest, MissingIndexFileIsAFinding) {
    // The directory is never created, so lint has no index file to open. It still has to print its
    // findings as JSON, with the path just as it was given.
    const auto index = m_scratch.Root() / "nowhere" / "index.xml";
    const RunResult result = m_fcat.Run({"--package", index.string(), "--json", "lint"});
    EXPECT_EQ(result.exitCode, 2);
    const nlohmann::json findings = result.Json();
    ASSERT_EQ(findings.size(), 1u) << result.out;
    EXPECT_EQ(findings[0].at("file"), index.string());
    EXPECT_EQ(findings[0].at("severity"), "error");
}

// Which version and number texts read as written: every operation stands in one OrN, and
// the findings name exactly the values that read otherwise (or not at all).
TEST_F(LintRunTest, ValuesThatReadOtherwiseThanWritten) {
    struct ValueCase {
        const char* element;
        const char* field;
        const char* value;
        const char* severity;  // null: no finding
    };
    // The values must differ from each other because the findings are looked up by value alone.
    // Some rows form pairs: a space is accepted before a number inside a list ("1,Owned, 0x2") but
    // not before a single alias (" Owned"), and an empty item passes in the middle of a list
    // ("a,,b") but not at its end ("a,b,"). 4294967296 is 2 to the power of 32, one more than 32
    // bits can hold.
    const ValueCase cases[] = {
        {"Equal", "Product.Version", "12.0", nullptr},
        {"Equal", "Product.Version", "2.36.1.8", nullptr},
        {"Equal", "Product.Version", "1.2 beta", nullptr},
        {"Equal", "Product.Version", "twelve", "warning"},
        {"Equal", "Product.Version", "v1.2", "warning"},
        {"Equal", "Product.Version", "12.2.0-14", "warning"},
        {"Equal", "Product.Version", "1.2.3.4.5", "warning"},
        {"Equal", "Product.Version", "99999999999", "warning"},
        {"Equal", "File.Format", "7", nullptr},
        {"Equal", "File.Format", "0x1F", nullptr},
        {"FlagSet", "Signature.Flags", "Owned", nullptr},
        {"Equal", "File.Format", "010", "warning"},
        {"FlagSet", "Signature.Flags", " Owned", "error"},
        {"Equal", "File.Format", "4294967296", "error"},
        {"Equal", "File.Format", "-1", "error"},
        {"In", "File.Format", "1,Owned, 0x2", nullptr},
        {"In", "File.Name", "a,,b", nullptr},
        {"In", "File.Name", "a,b,", "warning"},
    };
    // OrN lets many different Equals stand on one field. Below an AndN that is the kind of
    // contradiction the ContradictoryEquals row expects a warning for.
    std::string rule = "<OrN>";
    for (const ValueCase& c : cases)
        rule += std::string("\n        <") + c.element + " field=\"" + c.field + "\" value=\"" +
                c.value + "\"/>";
    rule += "\n      </OrN>";
    const auto index = WritePackage(kIndex, Cats(rule));
    const RunResult result = m_fcat.Run({"--package", index.string(), "--json", "lint"});
    std::map<std::string, std::string> found;
    // Findings without a value gather under the empty key, which no case uses. If two findings
    // name the same value, the later severity replaces the earlier one.
    for (const auto& finding : result.Json())
        found[finding.value("value", "")] = finding.at("severity");
    for (const ValueCase& c : cases) {
        const auto it = found.find(c.value);
        // A row with a severity needs a finding of just that severity. A row with null fails on
        // any finding that names its value, even a warning.
        if (c.severity) {
            EXPECT_TRUE(it != found.end() && it->second == c.severity) << c.value;
        } else {
            EXPECT_TRUE(it == found.end()) << c.value << ": " << result.out;
        }
    }
}

}  // namespace
}  // namespace fc::testing
