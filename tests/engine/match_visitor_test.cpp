/*
 * Evaluates rule expressions against file records and checks the answer, the failure code and the
 * lines traced on the way. Expressions come from a real factory, a record is built from a file
 * description, and a new visitor is applied to the root; its return code says whether evaluation
 * worked and its Result holds the truth value. Parameterised tables cover string, version and
 * number operations, and single tests cover fields, logic, lists, categories and failures. The
 * shared fixture also compares the count of live module objects before and after each test, so a
 * test must let go of its expressions before it ends.
 */
#include "engine/match/match_visitor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/case_folding/case_folding.h"
#include "engine/file_info/file_info_record.h"
#include "fc/category_factory.h"
#include "framework/limits.h"
#include "framework/object_model.h"
#include "oqa/creation_parameters.h"
#include "rules/category_factory.h"
#include "support/recording_tracer.h"
#include "support/test_service_locator.h"
#include "values/value_parsing.h"

namespace fc::testing {
namespace {

using fc::NumberOperation;
using fc::OperationCode;
using Expr = oqa::Ptr<fc::IExpression>;

constexpr oqa::result_t kInvalidArgument = oqa::eInvalidArgument;

// Ids made here differ in byte 0 alone. The fixed last byte means that none of them is all zero,
// and that a comparison has to get past a difference in the first byte to be fooled by the equal
// rest.
fc::CategoryId Id(std::uint8_t first) {
    fc::CategoryId id;
    id.bytes[0] = first;
    id.bytes[15] = 0xA5;
    return id;
}

// A rule's version as the cache holds it: parsed from the rule text and folded.
fc::VersionValue RuleVersion(std::string_view text) {
    fc::VersionValue version = fc::ParseVersion(text);
    // The tail takes part in equality and ordering, the whole text in Like, Contains, BeginsWith
    // and EndsWith, so both need folding. The record folds only the file's side; an unfolded
    // "BETA" in the rule would not equal the file's "beta".
    version.tail = fc::FoldCase(version.tail);
    version.text = fc::FoldCase(version.text);
    return version;
}

// Builds expressions through the expression factory a host gets from CategoryFactory, and
// evaluates them with a MatchVisitor. Checks that every module object was released.
class MatchVisitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tracers and the locator are members and exist by now. They are still alive in
        // TearDown, so they cannot upset the comparison of the two counts.
        m_liveAtStart = oqa::LiveObjectCount();
        // The factory gets a tracer of its own through the locator, while visitors are handed
        // m_tracer. Tests that count or search lines in m_tracer therefore see evaluation only,
        // not the building of expressions.
        m_locator->Register<oqa::ITracer>(m_factoryTracer.Get());
        oqa::CreationParameters parameters;
        parameters.serviceLocator = m_locator.Get();
        const oqa::Ptr<oqa::IObject> object = fc::CreateCategoryFactoryObject(parameters);
        // The local object pointer goes away at the end of SetUp; the reference obtained here
        // keeps the factory alive for the rest of the test.
        ASSERT_EQ(object->QueryInterface(fc::ICategoryFactory2::Id, m_categories.RefVoid()),
                  oqa::sOk);
        ASSERT_EQ(m_categories->CreateExpressionFactory(m_factory.Ref()), oqa::sOk);
    }

    void TearDown() override {
        // Members are destroyed only after TearDown has run, so both factories must be released by
        // hand before the count is read, or they would be reported as leaked.
        m_factory = nullptr;
        m_categories = nullptr;
        EXPECT_EQ(oqa::LiveObjectCount(), m_liveAtStart) << "module objects leaked";
    }

    // Rule values are folded as the cache writer folds them.
    Expr Str(OperationCode operation, fc::FieldId field, std::u16string_view value) {
        return StrCode(static_cast<std::uint32_t>(operation), field, value);
    }
    // Takes the operation as a plain number so that tests can build expressions with codes outside
    // the enumeration. The factory accepts them; the refusal comes when the expression is
    // evaluated.
    Expr StrCode(std::uint32_t operation, fc::FieldId field, std::u16string_view value) {
        Expr e;
        // The builders use EXPECT because an ASSERT returns from the function without a value,
        // which does not compile where an Expr is returned.
        EXPECT_EQ(
            m_factory->CreateStringOperationExpression(
                fc::EnumHolder(operation), fc::EnumHolder(field), fc::FoldCase(value), e.Ref()),
            oqa::sOk);
        return e;
    }
    Expr FileName(OperationCode operation, std::u16string_view value) {
        return Str(operation, fc::string_field::FileName, value);
    }
    Expr Ver(std::uint32_t operation, fc::FieldId field, std::string_view value) {
        Expr e;
        EXPECT_EQ(
            m_factory->CreateVersionOperationExpression(
                fc::EnumHolder(operation), fc::EnumHolder(field), RuleVersion(value), e.Ref()),
            oqa::sOk);
        return e;
    }
    Expr Num(std::uint32_t operation, fc::FieldId field, std::uint32_t value) {
        Expr e;
        EXPECT_EQ(m_factory->CreateNumberOperationExpression(fc::EnumHolder(operation),
                                                             fc::EnumHolder(field), value, e.Ref()),
                  oqa::sOk);
        return e;
    }
    // Lets tests name the operation; the overload above takes raw codes, including unknown ones.
    Expr Num(NumberOperation operation, fc::FieldId field, std::uint32_t value) {
        return Num(static_cast<std::uint32_t>(operation), field, value);
    }
    Expr And(const Expr& left, const Expr& right) {
        Expr e;
        EXPECT_EQ(m_factory->CreateAndExpression(left.Get(), right.Get(), e.Ref()), oqa::sOk);
        return e;
    }
    Expr Or(const Expr& left, const Expr& right) {
        Expr e;
        EXPECT_EQ(m_factory->CreateOrExpression(left.Get(), right.Get(), e.Ref()), oqa::sOk);
        return e;
    }
    Expr Not(const Expr& child) {
        Expr e;
        EXPECT_EQ(m_factory->CreateNotExpression(child.Get(), e.Ref()), oqa::sOk);
        return e;
    }
    Expr AndN(const std::vector<Expr>& children) {
        oqa::Ptr<fc::IAndNExpression> e;
        EXPECT_EQ(m_factory->CreateAndNExpression(children, e.Ref()), oqa::sOk);
        // The factory returns the more specific interface here, so the same object is asked for
        // the common one that the other builders and Evaluate work with.
        return oqa::TryQuery<fc::IExpression>(e.Get());
    }
    Expr OrN(const std::vector<Expr>& children) {
        oqa::Ptr<fc::IOrNExpression> e;
        EXPECT_EQ(m_factory->CreateOrNExpression(children, e.Ref()), oqa::sOk);
        return oqa::TryQuery<fc::IExpression>(e.Get());
    }
    // Unlike Str, this passes the values on as given. The record's text is folded, so a test has
    // to write list members already in lower case to get a match.
    Expr In(fc::FieldId field, const std::vector<std::u16string>& values) {
        Expr e;
        EXPECT_EQ(m_factory->CreateInListExpression(fc::EnumHolder(field), values, e.Ref()),
                  oqa::sOk);
        return e;
    }
    Expr NotIn(fc::FieldId field, const std::vector<std::u16string>& values) {
        Expr e;
        EXPECT_EQ(m_factory->CreateNotInListExpression(fc::EnumHolder(field), values, e.Ref()),
                  oqa::sOk);
        return e;
    }
    Expr Flag() {
        Expr e;
        EXPECT_EQ(m_factory->CreateFileFlagExpression(e.Ref()), oqa::sOk);
        return e;
    }
    // Only the id varies between tests, as it is what gets compared with the record's id list;
    // name, description and the two null arguments are filler.
    Expr Category(const fc::CategoryId& id) {
        oqa::Ptr<fc::ICategory> category;
        EXPECT_EQ(m_categories->CreateCategory(id, u"name", u"", nullptr, nullptr, category.Ref()),
                  oqa::sOk);
        return CategoryOf(category.Get());
    }
    // Separate from Category so that a test can pass a null category, which the factory also
    // accepts.
    Expr CategoryOf(fc::ICategory* category) {
        Expr e;
        EXPECT_EQ(m_factory->CreateCategoryExpression(category, e.Ref()), oqa::sOk);
        return e;
    }
    // A file flag expression has no constant value: it is true only because the one-argument
    // Matches and Fails supply a record whose flag is set. Against a plain record it is false.
    Expr True() { return Flag(); }  // with a flagged record
    // An expression whose evaluation fails: a string field without a record member.
    Expr Failing() { return Str(OperationCode::Equal, 99, u""); }

    // The result is copied even when the code reports a failure, so it means something only
    // together with oqa::sOk.
    struct Outcome {
        oqa::result_t code;
        bool result;
    };
    Outcome Evaluate(const Expr& expression, const fc::FileInfoRecord& record) {
        // Each evaluation gets its own visitor, so no result or failure state is carried from one
        // expression to the next. The tracer is shared, and its lines add up within a test until
        // Clear is called.
        const auto visitor = oqa::MakeObject<fc::MatchVisitor>(m_tracer.Get(), record);
        const oqa::result_t code = expression->Apply(visitor.Get());
        return {code, visitor->Result()};
    }
    // The result of an evaluation that must succeed.
    bool Matches(const Expr& expression, const fc::FileInfoRecord& record) {
        const Outcome outcome = Evaluate(expression, record);
        // Checking the code here keeps a failed evaluation from passing as a plain false:
        // EXPECT_FALSE(Matches(...)) needs both success and a false result.
        EXPECT_EQ(outcome.code, oqa::sOk);
        return outcome.result;
    }
    bool Matches(const Expr& expression) { return Matches(expression, FlaggedRecord()); }
    // Returns the code without judging it. An expression that succeeds yields oqa::sOk, so callers
    // compare with the exact failure they expect.
    oqa::result_t Fails(const Expr& expression) {
        return Evaluate(expression, FlaggedRecord()).code;
    }

    static fc::FileInfoRecord FlaggedRecord() {
        fc::FileInfo info;
        info.fileFlag = 1;
        return fc::FileInfoRecord(info);
    }
    // Leaves all but the name at its default; in particular the flag is not set and the vendor
    // text is empty.
    static fc::FileInfoRecord RecordNamed(std::u16string name) {
        fc::FileInfo info;
        info.fileName = std::move(name);
        return fc::FileInfoRecord(info);
    }

    const oqa::Ptr<RecordingTracer> m_tracer = RecordingTracer::Create();

private:
    const oqa::Ptr<RecordingTracer> m_factoryTracer = RecordingTracer::Create();
    const oqa::Ptr<TestServiceLocator> m_locator = TestServiceLocator::Create();
    oqa::Ptr<fc::ICategoryFactory2> m_categories;

protected:
    oqa::Ptr<fc::IExpressionFactory2> m_factory;

private:
    std::uint32_t m_liveAtStart = 0;
};

// --- string operations -------------------------------------------------------------------

struct StringCase {
    // Becomes the last part of the test's name, so it must be unique within the table and use only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    OperationCode operation;
    std::u16string text;   // the file's name
    std::u16string value;  // the rule's value
    bool expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchStringOperationTest : public MatchVisitorTest,
                                 public ::testing::WithParamInterface<StringCase> {};

TEST_P(MatchStringOperationTest, Evaluates) {
    const StringCase& c = GetParam();
    // The name is folded by the record and the value by Str, so a case may use upper case on
    // either side.
    EXPECT_EQ(Matches(FileName(c.operation, c.value), RecordNamed(c.text)), c.expected);
}

using Op = OperationCode;
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchStringOperationTest,
    ::testing::Values(
        StringCase{"EqualFoldsBothSides", Op::Equal, u"setup.exe", u"Setup.EXE", true},
        StringCase{"EqualSharpSAndSS", Op::Equal, u"STRA\u00DFE", u"strasse", true},
        StringCase{"EqualKelvin", Op::Equal, u"\u212A", u"k", true},
        StringCase{"EqualDiffers", Op::Equal, u"setup.exe", u"setup.ex", false},
        StringCase{"EqualEmptyBoth", Op::Equal, u"", u"", true},
        StringCase{"EqualEmptyValue", Op::Equal, u"a", u"", false},
        StringCase{"NotEqual", Op::NotEqual, u"a", u"b", true},
        StringCase{"NotEqualSame", Op::NotEqual, u"A", u"a", false},
        StringCase{"ContainsEmptyValue", Op::Contains, u"abc", u"", true},
        StringCase{"ContainsEmptyValueEmptyText", Op::Contains, u"", u"", true},
        StringCase{"Contains", Op::Contains, u"MyTool Setup", u"tool s", true},
        StringCase{"ContainsNot", Op::Contains, u"abc", u"abd", false},
        StringCase{"ContainsLongerValue", Op::Contains, u"ab", u"abc", false},
        StringCase{"BeginsWithEmptyValue", Op::BeginsWith, u"", u"", true},
        StringCase{"BeginsWith", Op::BeginsWith, u"Setup.exe", u"SET", true},
        StringCase{"BeginsWithLongerValue", Op::BeginsWith, u"se", u"set", false},
        StringCase{"EndsWithEmptyValue", Op::EndsWith, u"abc", u"", true},
        StringCase{"EndsWith", Op::EndsWith, u"setup.EXE", u".exe", true},
        StringCase{"EndsWithNot", Op::EndsWith, u"setup.exe.bak", u".exe", false},
        StringCase{"EndsWithLongerValue", Op::EndsWith, u"xe", u"exe", false},
        // Like: the wildcard algorithm with its backtracking.
        StringCase{"LikeStarSuffix", Op::Like, u"a.exe", u"*.exe", true},
        StringCase{"LikeStarMatchesEmpty", Op::Like, u".exe", u"*.exe", true},
        StringCase{"LikeStarSuffixNot", Op::Like, u"a.exe.bak", u"*.exe", false},
        StringCase{"LikeQuestionOne", Op::Like, u"ab", u"a?", true},
        StringCase{"LikeQuestionNotNone", Op::Like, u"a", u"a?", false},
        StringCase{"LikeQuestionNotTwo", Op::Like, u"abc", u"a?", false},
        StringCase{"LikeTwoStars", Op::Like, u"axxbyyc", u"a*b*c", true},
        StringCase{"LikeBacktrackOverPartialMatch", Op::Like, u"abcabd", u"*abd", true},
        StringCase{"LikeBacktrackRepeatedPrefix", Op::Like, u"aaab", u"*a*ab", true},
        StringCase{"LikeBacktrackFails", Op::Like, u"ab", u"*b*b", false},
        StringCase{"LikeLastStarAbsorbs", Op::Like, u"a.b.c", u"*.*", true},
        StringCase{"LikeTrailingStars", Op::Like, u"abc", u"abc**", true},
        StringCase{"LikeStarOnlyEmptyText", Op::Like, u"", u"*", true},
        StringCase{"LikeQuestionEmptyText", Op::Like, u"", u"?", false},
        StringCase{"LikeEmptyPatternEmptyText", Op::Like, u"", u"", true},
        StringCase{"LikeEmptyPattern", Op::Like, u"a", u"", false},
        StringCase{"LikeWithoutWildcardsIsEqual", Op::Like, u"Setup.exe", u"SETUP.EXE", true},
        StringCase{"LikeWithoutWildcardsNotPrefix", Op::Like, u"setup.exe", u"setup", false},
        StringCase{"LikeFoldedText", Op::Like, u"C:\\PROGRAM FILES\\X.EXE", u"c:\\program*", true},
        // No escape: a star in the text is matched by the pattern's star like anything.
        StringCase{"LikeNoEscape", Op::Like, u"a*b", u"a\\*", false},
        StringCase{"LikeQuestionTakesASurrogatePair", Op::Like, u"x\U0001F600", u"x?", true},
        StringCase{"LikeQuestionNotTwoForAPair", Op::Like, u"x\U0001F600", u"x??", false},
        StringCase{"LikeStarAcrossPairs", Op::Like, u"\U0001F600\U0001F601z", u"*z", true}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return info.param.name; });

// Each member holds a different text, so an id wired to the wrong member fails on its own line.
// The members are in upper case and the expected texts in lower case, which also shows that the
// record folds each of them.
TEST_F(MatchVisitorTest, EveryStringFieldReadsItsRecordMember) {
    fc::FileInfo5 info;
    info.vendorName = u"V0";
    info.productName = u"V1";
    info.hash = u"V2";
    info.fileName = u"V3";
    info.filePath = u"V4";
    info.certificateThumbprint = u"V5";
    info.certificatePublicKey = u"V6";
    info.certificateIssuer = u"V7";
    info.certificateSerial = u"V8";
    info.packageName = u"V9";
    info.marketCategory = u"V10";
    info.certificateSubject = u"V11";
    info.md5Hash = u"V12";
    info.sha256Hash = u"V13";
    const fc::FileInfoRecord record(info);
    const char16_t* expected[] = {u"v0", u"v1", u"v2", u"v3",  u"v4",  u"v5",  u"v6",
                                  u"v7", u"v8", u"v9", u"v10", u"v11", u"v12", u"v13"};
    // The array above is indexed by field id and has one entry for each of the 14 ids. If Count
    // grows, it needs a new entry in the matching position, or the loop reads past its end.
    for (fc::FieldId id = 0; id < fc::string_field::Count; ++id) {
        EXPECT_TRUE(Matches(Str(Op::Equal, id, expected[id]), record)) << "string field " << id;
        // Guards against an operation that is true whatever the field holds; v99 is in no member.
        EXPECT_FALSE(Matches(Str(Op::Equal, id, u"v99"), record)) << "string field " << id;
    }
}

// --- version operations ------------------------------------------------------------------

struct VersionCase {
    const char* name;
    OperationCode operation;
    const char* file;
    const char* rule;
    bool expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchVersionOperationTest : public MatchVisitorTest,
                                  public ::testing::WithParamInterface<VersionCase> {};

TEST_P(MatchVersionOperationTest, Evaluates) {
    const VersionCase& c = GetParam();
    fc::FileInfo info;
    const fc::VersionValue version = fc::ParseVersion(c.file);
    // Handed over unfolded on purpose, so EqualTailFolded can pass only if the record folds the
    // version's tail.
    info.fileVersion = version;  // the record folds it
    EXPECT_EQ(Matches(Ver(static_cast<std::uint32_t>(c.operation), fc::version_field::FileVersion,
                          c.rule),
                      fc::FileInfoRecord(info)),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchVersionOperationTest,
    ::testing::Values(
        VersionCase{"GreaterLastComponent", Op::Greater, "1.2.3.4", "1.2.3.3", true},
        VersionCase{"GreaterNumericComponents", Op::Greater, "1.10", "1.9", true},
        VersionCase{"LessNumericComponents", Op::Less, "1.9", "1.10", true},
        VersionCase{"GreaterUnsignedComponents", Op::Greater, "4294967295", "2147483648", true},
        VersionCase{"GreaterLongerTail", Op::Greater, "1.2 beta", "1.2 rc", true},
        VersionCase{"LessShorterTail", Op::Less, "1.2rc", "1.2beta", true},
        VersionCase{"GreaterSameLengthTailByUnits", Op::Greater, "1.2b", "1.2a", true},
        VersionCase{"GreaterTailAfterComponents", Op::Greater, "1.2 zzzz", "1.3", false},
        VersionCase{"GreaterEqualIsNot", Op::Greater, "1.2", "1.2.0.0", false},
        VersionCase{"GreaterOrEqualEqual", Op::GreaterOrEqual, "1.2", "1.2.0.0", true},
        VersionCase{"GreaterOrEqualLess", Op::GreaterOrEqual, "1.1", "1.2", false},
        VersionCase{"LessOrEqualEqual", Op::LessOrEqual, "1.2 beta", "1.2beta", true},
        VersionCase{"LessOrEqualGreater", Op::LessOrEqual, "1.3", "1.2", false},
        VersionCase{"LessEqualIsNot", Op::Less, "1.2", "1.2", false},
        VersionCase{"EqualIgnoresText", Op::Equal, "1.2", "1.2.0.0", true},
        VersionCase{"EqualSameTailOtherText", Op::Equal, "1.2 beta", "1.2beta", true},
        VersionCase{"EqualTailFolded", Op::Equal, "1.2 BETA", "1.2 beta", true},
        VersionCase{"EqualTailsDiffer", Op::Equal, "1.2 beta", "1.2 rc", false},
        VersionCase{"EqualComponentsDiffer", Op::Equal, "1.2.3.4", "1.2.3.5", false},
        VersionCase{"NotEqual", Op::NotEqual, "1.2", "1.3", true},
        VersionCase{"NotEqualIgnoresText", Op::NotEqual, "1.2", "v1.2", false},
        VersionCase{"EqualUnparsableBothZero", Op::Equal, "abc", "", true},
        VersionCase{"LikeOnText", Op::Like, "10.0.19041 (WinBuild)", "10.0.*(winbuild)", true},
        VersionCase{"LikeOnTextNotComponents", Op::Like, "1.2", "1.2.0.0", false},
        VersionCase{"ContainsOnText", Op::Contains, "5.1 Build 2600", "build", true},
        VersionCase{"ContainsEmpty", Op::Contains, "", "", true},
        VersionCase{"BeginsWithOnText", Op::BeginsWith, "v1.2", "v1", true},
        VersionCase{"BeginsWithNot", Op::BeginsWith, "1.2", "v1", false},
        VersionCase{"EndsWithOnText", Op::EndsWith, "1.2-RC1", "rc1", true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// Three different versions in one record, so that reading the wrong member cannot give a match by
// chance.
TEST_F(MatchVisitorTest, VersionFieldsReadProductFileAndOsVersion) {
    fc::FileInfo info;
    info.productVersion = fc::ParseVersion("1");
    info.fileVersion = fc::ParseVersion("2");
    info.osVersion = fc::ParseVersion("3");
    const fc::FileInfoRecord record(info);
    const std::uint32_t equal = static_cast<std::uint32_t>(Op::Equal);
    EXPECT_TRUE(Matches(Ver(equal, fc::version_field::ProductVersion, "1"), record));
    EXPECT_TRUE(Matches(Ver(equal, fc::version_field::FileVersion, "2"), record));
    EXPECT_TRUE(Matches(Ver(equal, fc::version_field::OsVersion, "3"), record));
    // A description without versions has all-zero ones.
    EXPECT_TRUE(Matches(Ver(equal, fc::version_field::OsVersion, ""), fc::FileInfoRecord()));
}

// --- number operations -------------------------------------------------------------------

struct NumberCase {
    // Names the generated test, under the same rules as in the tables above.
    const char* name;
    NumberOperation operation;
    std::uint32_t number;  // the file's
    // For the flag operations this is the mask: only the bits set here are looked at in the file's
    // number.
    std::uint32_t value;   // the rule's
    bool expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchNumberOperationTest : public MatchVisitorTest,
                                 public ::testing::WithParamInterface<NumberCase> {};

TEST_P(MatchNumberOperationTest, Evaluates) {
    const NumberCase& c = GetParam();
    // The signature flags need this later form of the description; a plain FileInfo does not carry
    // them.
    fc::FileInfo4 info;
    info.signatureFlags = c.number;
    EXPECT_EQ(Matches(Num(c.operation, fc::number_field::SignatureFlags, c.value),
                      fc::FileInfoRecord(info)),
              c.expected);
}

using N = NumberOperation;
// With mask 6 (bits 2 and 4), the number 2 has one of the two bits: both All tests are false and
// both Any tests true. The number 9 shares no bit with the mask, so FlagNotSetAll is true and
// FlagSetAny false. A zero mask leaves nothing to test, which makes the All forms true and the Any
// forms false.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchNumberOperationTest,
    ::testing::Values(NumberCase{"Equal", N::Equal, 7, 7, true},
                      NumberCase{"EqualNot", N::Equal, 7, 6, false},
                      NumberCase{"NotEqual", N::NotEqual, 7, 6, true},
                      NumberCase{"NotEqualNot", N::NotEqual, 0, 0, false},
                      NumberCase{"FlagSetAll", N::FlagSetAll, 0x7, 0x6, true},
                      NumberCase{"FlagSetAllPartly", N::FlagSetAll, 0x2, 0x6, false},
                      NumberCase{"FlagNotSetAll", N::FlagNotSetAll, 0x9, 0x6, true},
                      NumberCase{"FlagNotSetAllPartly", N::FlagNotSetAll, 0x2, 0x6, false},
                      NumberCase{"FlagSetAny", N::FlagSetAny, 0x2, 0x6, true},
                      NumberCase{"FlagSetAnyNone", N::FlagSetAny, 0x9, 0x6, false},
                      NumberCase{"FlagNotSetAny", N::FlagNotSetAny, 0x2, 0x6, true},
                      NumberCase{"FlagNotSetAnyAllSet", N::FlagNotSetAny, 0xF, 0x6, false},
                      // With value 0 the flag tests are fixed, whatever the file's number.
                      NumberCase{"FlagSetAllZero", N::FlagSetAll, 0xFFFFFFFF, 0, true},
                      NumberCase{"FlagNotSetAllZero", N::FlagNotSetAll, 0xFFFFFFFF, 0, true},
                      NumberCase{"FlagSetAnyZero", N::FlagSetAny, 0xFFFFFFFF, 0, false},
                      NumberCase{"FlagNotSetAnyZero", N::FlagNotSetAny, 0, 0, false},
                      NumberCase{"EqualZero", N::Equal, 0, 0, true}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

TEST_F(MatchVisitorTest, NumberFieldsReadTheirMembersAndDefaults) {
    fc::FileInfo4 info;
    info.signatureFlags = 1;
    info.repStatus = 2;
    info.fileFormat = 3;
    info.domain = 4;
    const fc::FileInfoRecord record(info);
    // Each pair is a field id and the number it must read. Id 9 is not a known field and still
    // reads 4, the domain: unlike string and version fields, an unknown number field is not
    // refused.
    for (const auto& [field, number] :
         std::vector<std::pair<fc::FieldId, std::uint32_t>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {9, 4}})
        EXPECT_TRUE(Matches(Num(N::Equal, field, number), record)) << "number field " << field;

    // A FileInfo says nothing about the numbers: they hold the "not known" values.
    fc::FileInfo old;
    old.fileName = u"x";
    const fc::FileInfoRecord oldRecord(old);
    EXPECT_TRUE(Matches(Num(N::Equal, fc::number_field::SignatureFlags, 0), oldRecord));
    // These defaults take part in matching like real numbers. A rule asking for status 255 is true
    // for a file described this way, and a FlagSetAny test with a nonzero mask is true on the
    // 0xFFFFFFFF fields, where each bit is set.
    EXPECT_TRUE(Matches(Num(N::Equal, fc::number_field::RepStatus, 255), oldRecord));
    EXPECT_TRUE(Matches(Num(N::Equal, fc::number_field::FileFormat, 0xFFFFFFFF), oldRecord));
    EXPECT_TRUE(Matches(Num(N::Equal, fc::number_field::Domain, 0xFFFFFFFF), oldRecord));
}

// --- logical nodes, lists, categories, flag ----------------------------------------------

TEST_F(MatchVisitorTest, LogicalNodesCombineAndStopAtTheDecidingOperand) {
    // Builds a new false expression at each use, from the flag that the record has set.
    const auto no = [&] { return Not(True()); };
    EXPECT_TRUE(Matches(And(True(), True())));
    EXPECT_FALSE(Matches(And(True(), no())));
    EXPECT_TRUE(Matches(Or(no(), True())));
    EXPECT_FALSE(Matches(Or(no(), no())));
    EXPECT_FALSE(Matches(no()));
    EXPECT_TRUE(Matches(Not(no())));
    EXPECT_TRUE(Matches(AndN({True(), True(), True()})));
    EXPECT_FALSE(Matches(AndN({True(), no(), True()})));
    EXPECT_TRUE(Matches(OrN({no(), no(), True()})));
    EXPECT_FALSE(Matches(OrN({no(), no()})));
    // With no operand to decide, the result is the starting value of the loop: true for AndN, as
    // nothing was false, and false for OrN, as nothing was true.
    EXPECT_TRUE(Matches(AndN({}))) << "an empty AndN is true";
    EXPECT_FALSE(Matches(OrN({}))) << "an empty OrN is false";

    // The operand that would fail is never reached after the deciding one ...
    EXPECT_FALSE(Matches(And(no(), Failing())));
    // Matches also expects oqa::sOk, so these lines show that the failing operand was skipped and
    // not merely outweighed.
    EXPECT_TRUE(Matches(Or(True(), Failing())));
    EXPECT_FALSE(Matches(AndN({no(), Failing()})));
    EXPECT_TRUE(Matches(OrN({True(), Failing()})));
    // ... and the lists are taken in their order.
    EXPECT_EQ(Fails(AndN({Failing(), no()})), kInvalidArgument);
    // A failure met before the deciding operand ends the evaluation at once; the true operand
    // behind it can no longer rescue the result.
    EXPECT_EQ(Fails(OrN({Failing(), True()})), kInvalidArgument);
    // A true left side does not decide an And, so the right side is reached and its failure comes
    // back as the result of the whole.
    EXPECT_EQ(Fails(And(True(), Failing())), kInvalidArgument);
}

TEST_F(MatchVisitorTest, FileFlagIsTheRecordsFlag) {
    EXPECT_TRUE(Matches(Flag(), FlaggedRecord()));
    // A default record has the flag cleared, so the answer comes from the record and not from the
    // expression.
    EXPECT_FALSE(Matches(Flag(), fc::FileInfoRecord()));
}

TEST_F(MatchVisitorTest, ListsAskMembershipOfTheFieldsText) {
    const fc::FileInfoRecord record = RecordNamed(u"B.EXE");
    EXPECT_TRUE(Matches(In(fc::string_field::FileName, {u"a.exe", u"b.exe"}), record));
    EXPECT_FALSE(Matches(In(fc::string_field::FileName, {u"a.exe"}), record));
    // No text is in an empty list, so In is false here and NotIn, further down, is true, whatever
    // the record says.
    EXPECT_FALSE(Matches(In(fc::string_field::FileName, {}), record));
    EXPECT_TRUE(Matches(NotIn(fc::string_field::FileName, {u"a", u"b"}), RecordNamed(u"c")));
    EXPECT_FALSE(Matches(NotIn(fc::string_field::FileName, {u"a", u"b"}), RecordNamed(u"a")));
    EXPECT_TRUE(Matches(NotIn(fc::string_field::FileName, {}), record));
    // The record never had a vendor set, and an unset text is the empty string. It matches an
    // empty member like any other text.
    EXPECT_TRUE(Matches(In(fc::string_field::VendorName, {u""}), record)) << "empty vendor";
}

TEST_F(MatchVisitorTest, CategoryIsTrueForAListedId) {
    fc::FileInfo5 info;
    // Three ids, with the second and the last one asked for below, so a search that looks only at
    // the first entry fails.
    info.categoryIds = {Id(1), Id(2), Id(3)};
    const fc::FileInfoRecord listed(info);
    EXPECT_TRUE(Matches(Category(Id(2)), listed));
    EXPECT_TRUE(Matches(Category(Id(3)), listed));
    EXPECT_FALSE(Matches(Category(Id(4)), listed));
    EXPECT_FALSE(Matches(Category(Id(2)), fc::FileInfoRecord())) << "empty id list";

    // A null category is never read for an empty list; with ids it fails, converted inside.
    const Expr nullCategory = CategoryOf(nullptr);
    EXPECT_FALSE(Matches(nullCategory, fc::FileInfoRecord()));
    // Evaluate is called directly because Fails uses a record without category ids, for which the
    // null category is never touched and the evaluation succeeds.
    EXPECT_EQ(Evaluate(nullCategory, listed).code, oqa::eNotInitialized);
    EXPECT_TRUE(m_tracer->Contains(300, "Expression failed"));
}

// --- failures ----------------------------------------------------------------------------

TEST_F(MatchVisitorTest, RefusesUnknownCodesAndFieldIds) {
    // The exception's description is traced at the leaf, converted there.
    const struct {
        const char* description;
        // The expressions are all created before the loop starts. Unknown codes and field ids pass
        // the factory without complaint, so each refusal checked below comes from the visitor.
        Expr expression;
    } cases[] = {
        {"Unknown string field id 14", Str(Op::Equal, 14, u"")},
        {"Unknown string field id 4294967295", In(0xFFFFFFFF, {u""})},
        {"Unknown string operation 6", StrCode(6, fc::string_field::FileName, u"")},
        {"Unknown version field id 3", Ver(0, 3, "1")},
        {"Unknown version operation 10", Ver(10, fc::version_field::FileVersion, "1")},
        {"Unknown number operation 6", Num(6, fc::number_field::Domain, 0)},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that a description can be found only if this very evaluation
        // traced it.
        m_tracer->Clear();
        EXPECT_EQ(Fails(c.expression), kInvalidArgument) << c.description;
        EXPECT_TRUE(m_tracer->Contains(300, c.description)) << c.description;
    }
    // The table above already caused the same refusal once; clearing makes sure that the line
    // searched for comes from the call that follows.
    m_tracer->Clear();
    (void)Fails(Ver(0, 3, "1"));
    EXPECT_TRUE(m_tracer->Contains(300, "match_visitor(574)")) << "the version field refusal";
}

TEST_F(MatchVisitorTest, AFailureIsTracedOncePerLogicalLevel) {
    // Evaluation has to go all the way down for this test. True does not decide the And,
    // Not(True()) is false and does not decide the Or, so the AndN with the failing leaf is
    // reached. The inner Not succeeds and adds no line.
    const Expr tree = Not(And(True(), Or(Not(True()), AndN({Failing()}))));
    EXPECT_EQ(Fails(tree), kInvalidArgument);
    const std::vector<std::string> lines = m_tracer->LinesAt(300);
    // An ASSERT, because the code below reads lines[0] to lines[4].
    ASSERT_EQ(lines.size(), 5u) << "the leaf's exception, then AndN, Or, And and Not";
    EXPECT_NE(lines[0].find("Unknown string field id 99"), std::string::npos) << lines[0];
    // In the order of tracing, from the inside out, as each level reports while the failure
    // returns through it: AndN, then the right sides of Or and And, then the child of Not. The
    // leaf's own line comes first, hence the offset of one below.
    const char* steps[] = {"(expressions[i]->Apply(this))", "(right->Apply(this))",
                           "(right->Apply(this))", "(expr->Apply(this))"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(lines[i + 1].find(steps[i]), std::string::npos) << lines[i + 1];
        EXPECT_NE(lines[i + 1].find(",(((oqa::sOk) == _result)) failed: result = 0x80000046 "
                                    "(Invalid argument)"),
                  std::string::npos)
            << lines[i + 1];
    }
}

TEST_F(MatchVisitorTest, NullChildrenFailWithoutCrashing) {
    // The factory takes null children, so the failure belongs to evaluation. The left operand has
    // to be true: a false one would decide the And and the missing right side would never be asked
    // for.
    EXPECT_EQ(Fails(And(True(), nullptr)), oqa::eNotInitialized);
    EXPECT_TRUE(m_tracer->Contains(300, "(e->GetRightExpression(right.Ref()))"));
    EXPECT_EQ(Fails(Not(nullptr)), oqa::eNotInitialized);
    EXPECT_TRUE(m_tracer->Contains(300, "(e->GetExpression(expr.Ref()))"));
    EXPECT_EQ(Fails(AndN({True(), nullptr})), oqa::eNotInitialized);
    // In a list the null entry shows up when it is about to be applied, whereas And and Not
    // already fail while fetching the child, so the traced step differs.
    EXPECT_TRUE(m_tracer->Contains(300, "(expressions[i]->Apply(this))"));
}

TEST_F(MatchVisitorTest, RefusesTreesDeeperThanTheReadersAccept) {
    // Wraps a true leaf in exactly as many Not nodes as the limit allows, which is the deepest
    // tree that must still work.
    Expr deepest = True();
    for (std::size_t level = 0; level < oqa::kMaxExpressionDepth; ++level)
        deepest = Not(deepest);
    // Each Not flips the value, so an even number of them gives the leaf's true again. Computing
    // the expectation keeps the test right if the limit changes.
    EXPECT_EQ(Matches(deepest), oqa::kMaxExpressionDepth % 2 == 0);

    // One more level is enough to cross the limit, so together with the line above this fixes the
    // boundary on both sides.
    EXPECT_EQ(Fails(Not(deepest)), oqa::eOutOfRange);
    EXPECT_TRUE(m_tracer->Contains(300, "nested deeper than"));
}

TEST_F(MatchVisitorTest, IsACountedVisitorObject) {
    const fc::FileInfoRecord record;
    // Read after the record exists, so that only the visitor can change the count.
    const std::uint32_t before = oqa::LiveObjectCount();
    {
        const auto visitor = oqa::MakeObject<fc::MatchVisitor>(m_tracer.Get(), record);
        EXPECT_EQ(oqa::LiveObjectCount(), before + 1);
        // Before anything is applied the result is false, so a caller reading it early does not
        // get a match.
        EXPECT_FALSE(visitor->Result());
        oqa::Ptr<fc::IExpressionVisitor2> asVisitor;
        // The query adds a reference, which asVisitor gives back when the block ends. If either of
        // the two pointers failed to release its share, the visitor would survive and the final
        // count would be one too high.
        EXPECT_EQ(visitor->QueryInterface(0x98A5F503, asVisitor.RefVoid()), oqa::sOk);
        EXPECT_EQ(asVisitor.Get(), static_cast<fc::IExpressionVisitor2*>(visitor.Get()));
    }
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

}  // namespace
}  // namespace fc::testing
