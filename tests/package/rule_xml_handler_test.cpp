/*
 * Feeds short pieces of category XML to the package reader and compares the rules it builds,
 * written out as text, with expected strings. Each piece goes through Rules, which wraps it in one
 * category, reads it two ways and returns either the rule text, such as 3:Str(0,3,"a") with the
 * weight before the colon, or "failed" and the result code. The host, with its collected traces,
 * and the aliases are shared by the reads of one test. A test that checks a trace after several
 * reads therefore clears the old ones first where an earlier message could match.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/limits.h"
#include "framework/trace.h"
#include "index_builder.h"

namespace fc::testing {
namespace {

// Field and operation numbers, as the expression text writes them.
//   String:  Vendor.Name 0, File.Name 3, Certificate.Serial 8
//   Version: File.Version 1      Number: Signature.Flags 0
//   String/version operations: Equal 0, Greater 6; number operations: Equal 0, NotEqual 1,
//   FlagSetAll 2.

class RuleXmlHandlerTest : public ::testing::Test {
protected:
    // The rules of one category holding `criteria`, or the failure of reading them. Every
    // case is read twice, into the package's arena and through the factories of a category
    // factory that is not the module's, and both must agree.
    std::string Rules(const std::string& criteria) {
        const std::string viaArena = RulesWith(criteria, nullptr);
        // Both reads trace into the same host, so a message can turn up twice; the tests ask
        // whether a text is contained and do not count messages. The criteria are streamed to show
        // which input made the two reads differ.
        EXPECT_EQ(RulesWith(criteria, forwarding.Get()), viaArena) << criteria;
        return viaArena;
    }
    // The criteria are spliced in as raw XML directly under the category, so they have to be well
    // formed, and a case may also put elements beside or around Criteria.
    std::string RulesWith(const std::string& criteria, fc::ICategoryFactory* categoryFactory) {
        const auto built =
            BuildIndex(host,
                       {{"rules.xml", "<Categories><Category id=\"" + Id('a') + "\">" + criteria +
                                          "</Category></Categories>"}},
                       aliases, categoryFactory);
        // A failure becomes text too, so one table can hold accepted and refused inputs. Returning
        // here also keeps At(0) below from being asked of an index that was not built.
        if (built->result != oqa::sOk)
            return "failed " + oqa::FormatResult(built->result);
        return RulesText(built->index.At(0));
    }

    // The host has to be declared before forwarding, whose initializer calls
    // host.CategoryFactory(); members are initialized in the order of declaration.
    TestHost host;
    // Empty unless a test adds to it. GoogleTest makes a new fixture for each test, so aliases
    // added in one do not reach the next.
    std::shared_ptr<fc::storage::AliasesStorage> aliases =
        std::make_shared<fc::storage::AliasesStorage>();
    const oqa::Ptr<ForwardingCategoryFactory> forwarding =
        oqa::MakeObject<ForwardingCategoryFactory>(host.CategoryFactory());
};

// Operands sit on a stack, which is why logical elements list them last first: a, b, c in an AndN
// come out as c, b, a. A number list is instead chained in text order, so 1,2,3 becomes
// Or(Or(1,2),3).
TEST_F(RuleXmlHandlerTest, OperandOrders) {
    struct Case {
        const char* name;
        const char* criteria;
        const char* rules;
    };
    const Case cases[] = {
        {"single operation",
         R"(<Criteria weight="3"><Equal field="File.Name" value="a"/></Criteria>)",
         R"(3:Str(0,3,"a"))"},
        {"And gives (later, earlier)",
         R"(<Criteria><And><Equal field="File.Name" value="a"/><Equal field="File.Name" value="b"/></And></Criteria>)",
         R"(0:And(Str(0,3,"b"),Str(0,3,"a")))"},
        {"Or gives (later, earlier)",
         R"(<Criteria><Or><Equal field="File.Name" value="a"/><Equal field="File.Name" value="b"/></Or></Criteria>)",
         R"(0:Or(Str(0,3,"b"),Str(0,3,"a")))"},
        {"AndN last first",
         R"(<Criteria><AndN><Equal field="File.Name" value="a"/><Equal field="File.Name" value="b"/><Equal field="File.Name" value="c"/></AndN></Criteria>)",
         R"(0:AndN(Str(0,3,"c"),Str(0,3,"b"),Str(0,3,"a")))"},
        {"nested group counts once",
         R"(<Criteria><OrN><Equal field="File.Name" value="a"/><AndN><Equal field="File.Name" value="b"/><Equal field="File.Name" value="c"/></AndN></OrN></Criteria>)",
         R"(0:OrN(AndN(Str(0,3,"c"),Str(0,3,"b")),Str(0,3,"a")))"},
        {"Not around AndN inside OrN is one operand",
         R"(<Criteria><OrN><Not><AndN><Equal field="File.Name" value="a"/><Equal field="File.Name" value="b"/></AndN></Not><Equal field="File.Name" value="c"/></OrN></Criteria>)",
         R"(0:OrN(Str(0,3,"c"),Not(AndN(Str(0,3,"b"),Str(0,3,"a")))))"},
        {"number In list is a left-deep Or chain",
         R"(<Criteria><In field="Signature.Flags" value="1,2,3"/></Criteria>)",
         R"(0:Or(Or(Num(0,0,1),Num(0,0,2)),Num(0,0,3)))"},
        {"number NotIn list is an And chain",
         R"(<Criteria><NotIn field="Signature.Flags" value="5;6" delimiter=";"/></Criteria>)",
         R"(0:And(Num(1,0,5),Num(1,0,6)))"},
        {"one-element number list is the bare operation",
         R"(<Criteria><In field="Signature.Flags" value="5"/></Criteria>)", R"(0:Num(0,0,5))"},
        {"string list", R"(<Criteria><In field="File.Name" value="b, a"/></Criteria>)",
         R"(0:In(3,{a,b}))"},
        {"version and flag operations",
         R"(<Criteria><And><Greater field="File.Version" value="1.2"/><FlagSet field="Signature.Flags" value="0x10"/></And></Criteria>)",
         R"(0:And(Num(2,0,16),Ver(6,1,1.2.0.0|,"1.2")))"},
        {"rules in document order, other elements ignored",
         R"(<Criteria><Unknown/><Equal field="File.Name" value="a"/></Criteria><Note/><Criteria weight="2"><Equal field="File.Name" value="b"/></Criteria>)",
         R"(0:Str(0,3,"a") 2:Str(0,3,"b"))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rules(c.criteria), c.rules) << c.name;
}

// A weight does not make reading fail. Blanks and a sign may lead, and reading stops at the first
// character that is not part of the number, so "12abc" is 12 and "1.5" is 1. Text without a number
// counts as 0, and so does a number outside the int range, which is not clamped to the nearest
// limit.
TEST_F(RuleXmlHandlerTest, WeightIsTheFirstDecimalNumber) {
    struct Case {
        const char* attribute;
        int weight;
    };
    // The two ends of the int range are accepted as they are. The smallest is written as
    // -2147483647 - 1 because 2147483648 by itself does not fit an int literal.
    const Case cases[] = {
        {"", 0},
        {R"( weight="")", 0},
        {R"( weight="12abc")", 12},
        {R"( weight="-3")", -3},
        {R"( weight="1.5")", 1},
        {R"( weight=" +7")", 7},
        {R"( weight="abc")", 0},
        {R"( weight="99999999999")", 0},
        {R"( weight="2147483647")", 2147483647},
        {R"( weight="-2147483648")", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        // Each attribute brings its own leading blank, so the empty one produces a plain Criteria
        // tag and covers the absent weight.
        EXPECT_EQ(Rules(std::string("<Criteria") + c.attribute +
                        R"(><Equal field="File.Name" value="a"/></Criteria>)"),
                  std::to_string(c.weight) + R"(:Str(0,3,"a"))")
            << c.attribute;
    }
}

// An alias is looked up before the text is read as a number, and its name must match exactly,
// including case. A single value is not trimmed, so " Flag" fails, while the tokens of a list are
// trimmed and " Flag ,2" gives 7 and 2. Values of string fields are left alone even when they
// equal an alias.
TEST_F(RuleXmlHandlerTest, AliasesStandForNumbersOfNumberValues) {
    aliases->Add("Flag", 7);
    // An alias whose name is itself a number shows which reading wins: "5" gives 9, while "6",
    // which has no alias, stays 6.
    aliases->Add("5", 9);
    struct Case {
        const char* criteria;
        const char* rules;
    };
    const Case cases[] = {
        {R"(<Criteria><Equal field="Signature.Flags" value="Flag"/></Criteria>)", "0:Num(0,0,7)"},
        {R"(<Criteria><Equal field="Signature.Flags" value="5"/></Criteria>)", "0:Num(0,0,9)"},
        {R"(<Criteria><Equal field="Signature.Flags" value="6"/></Criteria>)", "0:Num(0,0,6)"},
        {R"(<Criteria><In field="Signature.Flags" value=" Flag ,2"/></Criteria>)",
         "0:Or(Num(0,0,7),Num(0,0,2))"},
        {R"(<Criteria><Equal field="Signature.Flags" value=" Flag"/></Criteria>)",
         "failed 0x80000040 (Unexpected)"},
        {R"(<Criteria><Equal field="Signature.Flags" value="flag"/></Criteria>)",
         "failed 0x80000040 (Unexpected)"},
        {R"(<Criteria><Equal field="File.Name" value="Flag"/></Criteria>)", R"(0:Str(0,3,"Flag"))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rules(c.criteria), c.rules) << c.criteria;
}

// Versions 0 and 1 are read and 2 is skipped. The skipped Criteria holds an unknown field, a
// refused operation and an empty AndN, each of which would fail the read if its content were still
// interpreted.
TEST_F(RuleXmlHandlerTest, VersionFilterSkipsNewerCriteriaWhole) {
    EXPECT_EQ(
        Rules(
            R"(<Criteria Version="2"><Bogus field="Nope" value="x"/><Greater field="File.Name" value="a"/><AndN/></Criteria>)"
            R"(<Criteria Version="1" weight="4"><Equal field="File.Name" value="a"/></Criteria>)"
            R"(<Criteria Version="0"><Equal field="File.Name" value="b"/></Criteria>)"),
        R"(4:Str(0,3,"a") 0:Str(0,3,"b"))");
    // The message is checked in two pieces because the position between them depends on the layout
    // of the document.
    EXPECT_TRUE(
        host.Traced().Contains(700, "Skip unsupported xml-node: name: 'Criteria', position: ["));
    EXPECT_TRUE(host.Traced().Contains(700, "] with version: 2"));
    EXPECT_TRUE(
        host.Traced().Contains(700, "End of unsupported xml-node: name: 'Criteria', position: ["));

    // The first Criteria end tag ends the skip, also one of a nested Criteria.
    EXPECT_EQ(
        Rules(
            R"(<Criteria Version="0x10"><Criteria><Equal field="File.Name" value="a"/></Criteria><Equal field="File.Name" value="b"/></Criteria>)"),
        R"(0:Str(0,3,"b"))");

    // The 0x10 above is read as hexadecimal, a version newer than the supported one. A version
    // that is no number at all is an error and does not count as old or new.
    EXPECT_EQ(Rules(R"(<Criteria Version="two"><Equal field="File.Name" value="a"/></Criteria>)"),
              "failed 0x80000040 (Unexpected)");
}

// Each case must fail with its result code and leave a trace that tells its cause apart, since the
// code is the same for the whole table.
TEST_F(RuleXmlHandlerTest, Failures) {
    struct Case {
        const char* name;
        const char* criteria;
        oqa::result_t result;
        const char* trace;
    };
    // A Criteria has to end with exactly one expression on the stack, so two comparisons side by
    // side report size 2 and an empty Criteria reports 0. And needs two operands and Not needs
    // one. A trailing comma in "1,2," makes a third, empty token, which is not a number. The last
    // two cases pin that a binary And or Or directly inside an AndN or OrN is refused here.
    const Case cases[] = {
        {"unknown field", R"(<Criteria><Equal field="File.Colour" value="a"/></Criteria>)",
         oqa::eUnexpected,
         "Rule handler -> Failed to process xml mode: name: 'Equal', position: ["},
        {"refused operation", R"(<Criteria><Greater field="File.Name" value="a"/></Criteria>)",
         oqa::eUnexpected, "Rule handler -> Failed to process xml mode: name: 'Greater'"},
        {"equal-only field",
         R"(<Criteria><Contains field="Certificate.Serial" value="a"/></Criteria>)",
         oqa::eUnexpected, "String operation incompatible with 'Equal Only' field"},
        {"missing value", R"(<Criteria><Equal field="File.Name"/></Criteria>)", oqa::eUnexpected,
         "Mandatory xml attribute is absent. Attribute name: value"},
        {"missing field", R"(<Criteria><Equal value="a"/></Criteria>)", oqa::eUnexpected,
         "Mandatory xml attribute is absent. Attribute name: field"},
        {"bad number", R"(<Criteria><Equal field="Signature.Flags" value="12abc"/></Criteria>)",
         oqa::eUnexpected, "Bad lexical cast from : '12abc'"},
        {"trailing empty list token",
         R"(<Criteria><In field="Signature.Flags" value="1,2,"/></Criteria>)", oqa::eUnexpected,
         "Bad lexical cast from : ''"},
        {"two expressions left",
         R"(<Criteria><Equal field="File.Name" value="a"/><Equal field="File.Name" value="b"/></Criteria>)",
         oqa::eUnexpected, "Logical error. Stack size is 2"},
        {"no expression", R"(<Criteria/>)", oqa::eUnexpected, "Logical error. Stack size is 0"},
        {"empty AndN", R"(<Criteria><AndN></AndN></Criteria>)", oqa::eUnexpected,
         "Logical expression rule count should not be 0"},
        {"And of one", R"(<Criteria><And><Equal field="File.Name" value="a"/></And></Criteria>)",
         oqa::eUnexpected, "Unexpected size of stack: 1"},
        {"empty Not", R"(<Criteria><Not/></Criteria>)", oqa::eUnexpected,
         "Unexpected size of stack: 0"},
        {"rule inside an open group",
         R"(<AndN><Criteria><Equal field="File.Name" value="a"/></Criteria></AndN>)",
         oqa::eUnexpected, "Logical error. We are in the middle of logical expression creation"},
        {"binary And inside AndN",
         R"(<Criteria><AndN><And><Equal field="File.Name" value="a"/><Equal field="File.Name" value="b"/></And><Equal field="File.Name" value="c"/></AndN></Criteria>)",
         oqa::eUnexpected, "Unexpected size of stack: 2"},
        {"binary Or reaching out of its group",
         R"(<Criteria><AndN><Equal field="File.Name" value="a"/><OrN><Or><Equal field="File.Name" value="b"/></Or></OrN></AndN></Criteria>)",
         oqa::eUnexpected, "Unexpected size of stack: 0"},
    };
    for (const Case& c : cases) {
        // Traces pile up in the host. Without this, "Unexpected size of stack: 0" left by the
        // empty Not would also satisfy the last case of the table.
        host.Traced().Clear();
        EXPECT_EQ(Rules(c.criteria), "failed " + oqa::FormatResult(c.result)) << c.name;
        EXPECT_TRUE(host.Traced().Contains(300, c.trace)) << c.name;
    }
}

// Two levels of Not around a leaf give <Not><Not>leaf</Not></Not>; zero levels give the leaf
// alone. The close tag has to belong to the open tag, as nothing here checks it.
std::string Nested(const char* open, const char* close, std::size_t levels, const char* leaf) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    text += leaf;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

// Three elements give "0,1,2". The comma is put before each element but the first, so no empty
// token arises at the end.
std::string NumberList(std::size_t elements) {
    std::string text;
    for (std::size_t i = 0; i < elements; ++i)
        text += (i ? "," : "") + std::to_string(i);
    return text;
}

// Checks both sides of the depth limit: exactly the limit is accepted, one level more fails with
// eOutOfRange, unlike the eUnexpected of a malformed expression.
TEST_F(RuleXmlHandlerTest, NestingDeeperThanTheLimitIsRefused) {
    // The expected trace below spells out 1000 and 1001, so a change of this constant needs a
    // change of that text too.
    const std::size_t limit = oqa::kMaxExpressionDepth;
    const char* leaf = R"(<Equal field="File.Name" value="a"/>)";
    const auto criteria = [](const std::string& body) {
        return "<Criteria>" + body + "</Criteria>";
    };

    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check that spares writing out a thousand levels.
    EXPECT_EQ(Rules(criteria(Nested("<Not>", "</Not>", limit, leaf))).rfind("0:Not(", 0), 0u);
    host.Traced().Clear();
    EXPECT_EQ(Rules(criteria(Nested("<Not>", "</Not>", limit + 1, leaf))),
              "failed " + oqa::FormatResult(oqa::eOutOfRange));
    EXPECT_TRUE(host.Traced().Contains(300,
                                       "Rule handler -> Expression nested too deeply (1001 levels, "
                                       "at most 1000): name: 'Not', position: ["));

    EXPECT_EQ(Rules(criteria(Nested("<OrN>", "</OrN>", limit + 1, leaf))),
              "failed " + oqa::FormatResult(oqa::eOutOfRange));
    // The traces were not cleared since the Not case; the element name is what ties this message
    // to the OrN read.
    EXPECT_TRUE(host.Traced().Contains(300, "name: 'OrN', position: ["));

    // A number list of n elements is a chain n - 1 levels deep.
    EXPECT_EQ(
        Rules(criteria("<In field=\"Signature.Flags\" value=\"" + NumberList(limit + 1) + "\"/>"))
            .rfind("0:Or(", 0),
        0u);
    host.Traced().Clear();
    // With a limit of 1000 this list has 1002 elements and its chain 1001 levels, one too many;
    // the list above with 1001 elements just fits.
    EXPECT_EQ(
        Rules(criteria("<In field=\"Signature.Flags\" value=\"" + NumberList(limit + 2) + "\"/>")),
        "failed " + oqa::FormatResult(oqa::eOutOfRange));
    EXPECT_TRUE(host.Traced().Contains(300, "name: 'In', position: ["));

    // The chain counts towards the depth of what encloses it.
    EXPECT_EQ(Rules(criteria("<Not><In field=\"Signature.Flags\" value=\"" + NumberList(limit + 1) +
                             "\"/></Not>")),
              "failed " + oqa::FormatResult(oqa::eOutOfRange));
}

// What the cache file could not hold is refused while reading, before it is built: texts
// over 65535 bytes (values, list members, category names and descriptions) and lists or
// groups of more than 65535 members.
TEST_F(RuleXmlHandlerTest, TextsAndListsTheCacheCannotHoldAreRefused) {
    // Serves both as the number of bytes in a text and as the number of members in a list or
    // group, because both bounds are 65535. The expected messages spell the numbers out.
    const std::size_t limit = oqa::kMaxTextBytes;
    // Three members give "a,a,a"; the result has at least one member, even for 0. As the members
    // are all equal, the refusal of 65536 of them shows that duplicates count towards the limit.
    const auto listOf = [](std::size_t members) {
        std::string text = "a";
        for (std::size_t i = 1; i < members; ++i)
            text += ",a";
        return text;
    };
    // The operands have empty values, so it is their number and not the length of a text that
    // reaches the limit.
    const auto group = [](std::size_t operands) {
        std::string text = "<AndN>";
        for (std::size_t i = 0; i < operands; ++i)
            text += R"(<Equal field="File.Name" value=""/>)";
        return text + "</AndN>";
    };
    // The value goes into the attribute unescaped, so it must not contain quotes or markup.
    const auto equal = [](const std::string& value) {
        return R"(<Equal field="File.Name" value=")" + value + R"("/>)";
    };
    struct Case {
        const char* name;
        std::string criteria;
        const char* refusal;  // null: accepted
    };
    // The version value is "1." and 65535 zeros, hence 65537 bytes. The long list member follows a
    // blank that is trimmed before measuring, so 65536 bytes are reported and not 65537.
    const Case cases[] = {
        {"value at the limit", equal(std::string(limit, 'v')), nullptr},
        {"value over the limit", equal(std::string(limit + 1, 'v')),
         "Text too long: 65536 bytes, at most 65535"},
        {"version value over the limit",
         R"(<Greater field="File.Version" value="1.)" + std::string(limit, '0') + R"("/>)",
         "Text too long: 65537 bytes, at most 65535"},
        {"list member over the limit",
         R"(<In field="File.Name" value="a, )" + std::string(limit + 1, 'm') + R"("/>)",
         "Text too long: 65536 bytes, at most 65535"},
        {"list at the limit", R"(<In field="File.Name" value=")" + listOf(limit) + R"("/>)",
         nullptr},
        {"list over the limit", R"(<In field="File.Name" value=")" + listOf(limit + 1) + R"("/>)",
         "Too many list members: 65536, at most 65535"},
        {"group at the limit", group(limit), nullptr},
        {"group over the limit", group(limit + 1), "Too many operands: 65536, at most 65535"},
    };
    for (const Case& c : cases) {
        host.Traced().Clear();
        const std::string rules = Rules("<Criteria>" + c.criteria + "</Criteria>");
        if (!c.refusal) {
            // The expected text would be as long as the input, so an accepted case is checked only
            // for starting with weight 0.
            EXPECT_EQ(rules.rfind("0:", 0), 0u) << c.name;
            continue;
        }
        // A size beyond the limits is eInvalidArgument, which sets it apart from malformed
        // criteria (eUnexpected) and from too deep nesting (eOutOfRange).
        EXPECT_EQ(rules, "failed " + oqa::FormatResult(oqa::eInvalidArgument)) << c.name;
        EXPECT_TRUE(host.Traced().Contains(300, c.refusal)) << c.name;
    }

    // These texts belong to the category element and not to its criteria, so they cannot go
    // through Rules and get a file of their own, with the category as its root.
    for (const char* attribute : {"name", "description"}) {
        host.Traced().Clear();
        const auto built =
            BuildIndex(host, {{"long.xml", "<Category id=\"" + Id('a') + "\" " + attribute + "=\"" +
                                               std::string(limit + 1, 'n') + "\"/>"}});
        EXPECT_EQ(built->result, oqa::eInvalidArgument) << attribute;
        EXPECT_TRUE(host.Traced().Contains(300, "Text too long: 65536 bytes")) << attribute;
    }
}

}  // namespace
}  // namespace fc::testing
