/*
 * Runs operation, field and value text through planning and building and compares the outcome as
 * text. Build turns names into descriptors, lets PlanExpression choose the expression kind, hands
 * the plan to BuildExpression and prints the tree. A ResultCodeException becomes an error line, so
 * accepted and refused cases share one table. The plan is made before the value is handed over,
 * and the order of checks decides which error a doubly wrong input gives.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/limits.h"
#include "rules/expression_builder.h"
#include "rules_fixture.h"
#include "support/expression_text.h"
#include "tree_text.h"
#include "values/lexical_cast.h"

namespace fc::testing {
namespace {

class ExpressionBuilder : public RulesFixture {
protected:
    // The built tree as text, or "error 0x... <message>".
    std::string Build(const char* operationName, const char* fieldName, std::string_view value,
                      std::optional<std::string_view> delimiter = std::nullopt) {
        try {
            const fc::OperationDescriptor* operation = fc::FindOperation(operationName);
            if (!operation)
                return "unknown operation";
            const fc::ExpressionPlan plan =
                fc::PlanExpression(*operation, fc::RequireField(fieldName));
            // Stays 0 for a tree that is a single expression, and the suffix is then left out: a
            // one-item number list prints as Num(0,0,5).
            std::size_t depth = 0;
            const oqa::Ptr<fc::IExpression> built =
                fc::BuildExpression(*expressions, plan, value, delimiter, aliases, &depth);
            return ExpressionText(built.Get()) + (depth ? " depth " + std::to_string(depth) : "");
        } catch (const oqa::ResultCodeException& e) {
            char code[16];
            std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(e.Result().value()));
            // Lexical cast messages begin with a blank of their own, hence the two blanks after
            // the code in those expected lines.
            return std::string("error ") + code + (e.Message().empty() ? "" : " " + e.Message());
        }
    }

    // Knows one alias and matches it exactly. " Signed" with its blank fails as a single value,
    // while the list "1, Signed ,3" finds 4, because list items are trimmed first.
    const fc::AliasLookup aliases = [](std::string_view name) -> std::optional<std::uint32_t> {
        if (name == "Signed")
            return 4;
        return std::nullopt;
    };
};

TEST_F(ExpressionBuilder, ChoosesTheExpressionOrRefusesPerOperationAndFieldKind) {
    struct Case {
        // FlagSet and FlagSetAll lead to the same operation, 2, and FlagNotSet and FlagNotSetAll
        // to 3.
        const char* operation;
        const char* field;
        // Numbers follow C prefixes, so 0x10 is 16 and 010 is 8, and the whole text must be used
        // up, which 12abc fails. A trailing comma adds one more item. Items are read from left to
        // right, so "1,x," reports x.
        const char* value;
        const char* expected;
    };
    constexpr const char* refused = "error 80000040";
    constexpr const char* equalOnly =
        "error 80000040 String operation incompatible with 'Equal Only' field";
    // Lists differ by field kind. Strings become one set node without repeats, a,b,a giving {a,b};
    // versions are refused; numbers become a chain that leans left, so 1, 4 and 3 give
    // Or(Or(1,4),3) with depth 2. NotIn joins NotEqual tests with And, since a value has to differ
    // from every item.
    const Case cases[] = {
        // string fields
        {"Equal", "File.Name", "a.exe", "Str(0,3,\"a.exe\")"},
        {"NotEqual", "File.Name", " A ", "Str(1,3,\" A \")"},
        {"Like", "File.Path", "*\\x", "Str(2,4,\"*\\x\")"},
        {"Contains", "Vendor.Name", "v", "Str(3,0,\"v\")"},
        {"BeginsWith", "Product.Name", "p", "Str(4,1,\"p\")"},
        {"EndsWith", "Certificate.Issuer", "i", "Str(5,7,\"i\")"},
        {"Greater", "File.Name", "a", refused},
        {"LessOrEqual", "File.Name", "a", refused},
        {"FlagSet", "File.Name", "1", refused},
        {"FlagNotSetAny", "File.Name", "1", refused},
        {"In", "File.Name", "a,b,a", "In(3,{a,b})"},
        {"NotIn", "File.Name", "a", "NotIn(3,{a})"},
        // equal-only string fields
        {"Equal", "Hash", "ab", "Str(0,2,\"ab\")"},
        {"Equal", "MD5", "ab", "Str(0,2,\"ab\")"},
        {"NotEqual", "Certificate.Serial", "01", "Str(1,8,\"01\")"},
        {"Contains", "Certificate.Serial", "01", equalOnly},
        {"Like", "Hash", "a*", equalOnly},
        {"BeginsWith", "Certificate.Thumbprint", "a", equalOnly},
        {"EndsWith", "File.Sha256Hash", "a", equalOnly},
        {"Contains", "Certificate.PublicKey", "a", equalOnly},
        {"Like", "File.Md5Hash", "a", equalOnly},
        {"In", "Certificate.Serial", "01,02", "In(8,{01,02})"},
        {"NotIn", "MD5", "aa", "NotIn(2,{aa})"},
        {"Greater", "Hash", "a", refused},
        // version fields
        {"Equal", "File.Version", "1.2", "Ver(0,1,1.2.0.0|,\"1.2\")"},
        {"Like", "Product.Version", "1", "Ver(2,0,1.0.0.0|,\"1\")"},
        {"Greater", "Os.Version", "6.1 beta", "Ver(6,2,6.1.0.0|beta,\"6.1 beta\")"},
        {"Less", "Os.Version", "6.1 sp1", "Ver(8,2,6.1.1.0|,\"6.1 sp1\")"},
        {"LessOrEqual", "File.Version", "abc", "Ver(9,1,0.0.0.0|,\"abc\")"},
        {"In", "File.Version", "1,2", refused},
        {"NotIn", "File.Version", "1", refused},
        {"FlagSet", "File.Version", "1", refused},
        {"FlagNotSetAny", "File.Version", "1", refused},
        // number fields
        {"Equal", "Signature.Flags", "0x10", "Num(0,0,16)"},
        {"NotEqual", "File.RepStatus", "010", "Num(1,1,8)"},
        {"FlagSet", "Signature.Flags", "1", "Num(2,0,1)"},
        {"FlagSetAll", "Signature.Flags", "1", "Num(2,0,1)"},
        {"FlagNotSet", "Domain", "2", "Num(3,3,2)"},
        {"FlagNotSetAll", "Domain", "2", "Num(3,3,2)"},
        {"FlagSetAny", "File.Format", "3", "Num(4,2,3)"},
        {"FlagNotSetAny", "File.Format", "Signed", "Num(5,2,4)"},
        {"Like", "Signature.Flags", "1", refused},
        {"Contains", "Signature.Flags", "1", refused},
        {"BeginsWith", "Signature.Flags", "1", refused},
        {"EndsWith", "Signature.Flags", "1", refused},
        {"Greater", "Signature.Flags", "1", refused},
        {"LessOrEqual", "Signature.Flags", "1", refused},
        {"In", "Signature.Flags", "5", "Num(0,0,5)"},
        {"In", "Signature.Flags", "5,6", "Or(Num(0,0,5),Num(0,0,6)) depth 1"},
        {"In", "Signature.Flags", "1, Signed ,3",
         "Or(Or(Num(0,0,1),Num(0,0,4)),Num(0,0,3)) depth 2"},
        {"NotIn", "Signature.Flags", "5,6", "And(Num(1,0,5),Num(1,0,6)) depth 1"},
        // number values
        {"Equal", "Signature.Flags", " Signed",
         "error 80000040  Bad lexical cast from : ' Signed'. details: invalid stoul argument"},
        {"Equal", "Signature.Flags", "0x",
         "error 80000040  Bad lexical cast from : '0x'. details: "},
        {"Equal", "Signature.Flags", "12abc",
         "error 80000040  Bad lexical cast from : '12abc'. details: "},
        {"Equal", "Signature.Flags", "-1",
         "error 80000040  Bad lexical cast from : '-1'. details: "},
        {"Equal", "Signature.Flags", "", "error 80000040  Bad lexical cast from : ''. details: "},
        {"In", "Signature.Flags", "1,2,", "error 80000040  Bad lexical cast from : ''. details: "},
        {"In", "Signature.Flags", "1,x,",
         "error 80000040  Bad lexical cast from : 'x'. details: invalid stoul argument"},
        // string values
        {"Equal", "File.Name", "\xff", "error 80000046 Expression failed: Invalid UTF-8 text"},
        {"In", "File.Name", "a,\xc3", "error 80000046 Expression failed: Invalid UTF-8 text"},
        {"Equal", "Size", "1", "error 80000040 Unsupported file info field in expression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.field + " '" + c.value + "'");
        EXPECT_EQ(Build(c.operation, c.field, c.value), c.expected);
    }
}

// The same byte on File.Name with Equal gives code 80000046, so the two errors can be told apart.
TEST_F(ExpressionBuilder, EqualOnlyRefusalComesBeforeTheValueIsRead) {
    // The value is bad UTF-8: the field refusal is what the caller sees.
    EXPECT_EQ(Build("Contains", "Hash", "\xff"),
              "error 80000040 String operation incompatible with 'Equal Only' field");
}

TEST_F(ExpressionBuilder, ListsUseTheGivenDelimiterSet) {
    // The comma goes on separating when another delimiter is given: ";" splits a from b, and the
    // comma still splits b from c.
    EXPECT_EQ(Build("In", "File.Name", "a;b,c", std::string_view(";")), "In(3,{a,b,c})");
    EXPECT_EQ(Build("In", "File.Name", " a,b ", std::string_view("")), "In(3,{a,b})");
    EXPECT_EQ(Build("In", "Domain", "1|2", std::string_view("|")),
              "Or(Num(0,3,1),Num(0,3,2)) depth 1");
}

TEST_F(ExpressionBuilder, RefusesANumberListDeeperThanTheReadersAccept) {
    std::string longList = "1";
    // A list of n numbers makes a chain of depth n-1, so the limit plus one numbers just reach the
    // limit.
    for (std::size_t i = 0; i < oqa::kMaxExpressionDepth; ++i)
        longList += ",1";
    // 1001 numbers give depth 1000, the deepest chain accepted; one more is refused below. The
    // check looks at the end of the text because the whole tree is long.
    EXPECT_TRUE(Build("In", "Domain", longList).ends_with(" depth 1000"));
    EXPECT_EQ(Build("In", "Domain", longList + ",1"), "error 80000040 Number list too long");
}

}  // namespace
}  // namespace fc::testing
