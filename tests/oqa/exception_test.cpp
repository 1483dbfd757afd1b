/*
 * Checks what the exception types store and how they describe themselves: message, file, line,
 * properties and call stack. The tests build exceptions directly and compare the short and full
 * descriptions, then cover how properties behave when they are replaced or when the exception is
 * copied. The last test goes through the OQA_CHECK macros to see which codes throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/check.h"
#include "framework/exception.h"

namespace fc::testing {
namespace {

// what() gives the message alone. The blank at the end of the short description matters, because
// it separates the texts when nested exceptions are joined into one trace line.
TEST(Exception, ShortDescriptionNamesMessageFileAndLine) {
    const oqa::CheckResultFailedException e("src/reader.cpp", 96, oqa::eNotFound);
    EXPECT_EQ(e.ShortDescription(), "Expression failed. At src/reader.cpp(96) ");
    EXPECT_STREQ(e.what(), "Expression failed");
}

TEST(Exception, DescribedCheckFailureAppendsTheDescription) {
    const oqa::CheckResultFailedException e("f.cpp", 1, oqa::eNotFound, "Get IXmlParserFactory");
    EXPECT_EQ(e.Message(), "Expression failed: Get IXmlParserFactory");
    EXPECT_EQ(e.Result(), oqa::eNotFound);
}

TEST(Exception, FullDescriptionListsPropertiesInInsertionOrderThenTheStack) {
    // The constructor supplies the first three properties, so they come before those set below.
    // The result is printed as a signed number: 0x8000004C appears as -2147483572.
    oqa::GetInterfaceException e("objclient", 103, 0x6EF3329B, 7, oqa::eNotFound);
    e.SetProperty("note", std::string("text"));
    e.SetProperty("other", oqa::OtherValue{12});
    e.SetProperty("big", std::uint64_t{1} << 40);
    const std::string full = e.FullDescription();
    const std::string head =
        "objclient(103): Can't get interface. Properties:\n"
        "oqa.iid=1861431963\n"
        "oqa.serviceKey=7\n"
        "oqa.result=-2147483572\n"
        "note=text\n"
        "other=<typeid=12>\n"
        "big=1099511627776\n"
        "Call stack:\n";
    // Only the beginning is compared, since the frames that follow depend on the build and the
    // machine.
    ASSERT_EQ(full.substr(0, head.size()), head);
    // Frames follow, numbered from 0; the test program is among the modules.
    EXPECT_EQ(full.substr(head.size(), 4), " 0# ");
    // On Linux this link points to the running program, whose file name is the module name
    // expected in a frame.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // The module's name, then its path as the loader knows it, then the offset.
    const std::size_t frame = full.find("# " + self.filename().string() + "!");
    ASSERT_NE(frame, std::string::npos) << full;
    // The search starts just past the first exclamation mark: two characters for "# ", the name,
    // and one for the mark itself.
    EXPECT_NE(full.find('!', frame + 3 + self.filename().string().size()), std::string::npos);
    EXPECT_EQ(full.back(), '\n');
}

TEST(Exception, FullDescriptionWithoutPropertiesHasASingleBlank) {
    const oqa::CheckFailedException e("c.cpp", 5);
    // rfind with position 0 tests for a prefix. With an empty message and no properties, the text
    // goes straight from the colon to ". Call stack:".
    EXPECT_EQ(e.FullDescription().rfind("c.cpp(5): . Call stack:\n", 0), 0u);
}

// The property is set after the copy was made and must still be visible through it, so a change
// made through one copy affects the others.
TEST(Exception, CopiesShareOneDetailsRecord) {
    oqa::ResultCodeException original("a.cpp", 1, "m", oqa::eNotFound);
    const oqa::ResultCodeException copy = original;
    original.SetProperty("late", std::int32_t{5});
    ASSERT_NE(copy.FindProperty("late"), nullptr);
    EXPECT_EQ(&copy.Properties(), &original.Properties());
    EXPECT_FALSE(copy.Stack().empty());
}

// The constructor has already stored oqa.result in slot 0 and os.result takes slot 1. Setting
// oqa.result again changes slot 0 and leaves the count at two.
TEST(Exception, SettingAPropertyAgainReplacesItsValueInPlace) {
    oqa::ResultCodeException e("a.cpp", 1, "m", oqa::eNotFound);
    e.SetProperty("os.result", std::uint32_t{5});
    e.SetProperty("oqa.result", oqa::eAccessDenied);
    ASSERT_EQ(e.Properties().size(), 2u);
    EXPECT_EQ(e.Properties()[0].name, "oqa.result");
    EXPECT_EQ(e.Result(), oqa::eAccessDenied);
}

TEST(Exception, RuntimeErrorKeepsAWideMessageAsUtf8) {
    const oqa::RuntimeError e("r.cpp", 2, u"Nicht gef\u00fcnden");
    EXPECT_EQ(e.Message(), "Nicht gef\xc3\xbcnden");
}

TEST(CheckResult, ThrowsForEveryCodeButZero) {
    EXPECT_NO_THROW(OQA_CHECK(oqa::sOk));
    for (const oqa::result_t code : {oqa::sFalse, oqa::eNotFound}) {
        // The macro call must stay exactly two lines below this one. Inserting a line in between
        // breaks the comparison with e.Line().
        const int line = __LINE__ + 2;
        try {
            OQA_CHECK(code);
            ADD_FAILURE() << "no throw for " << code;
        } catch (const oqa::CheckResultFailedException& e) {
            EXPECT_EQ(e.Result(), code);
            EXPECT_EQ(e.Line(), line);
        }
    }
    EXPECT_THROW(OQA_CHECK_DESCRIBED(oqa::eNotFound, "what"), oqa::CheckResultFailedException);
}

}  // namespace
}  // namespace fc::testing
