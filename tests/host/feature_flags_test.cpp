/*
 * Checks a set of feature names in three ways: parsed from a comma-separated list, switched on by
 * name and queried through the result-code interface, and loaded from an environment variable.
 * Names go in as narrow text and are asked for as UTF-16, so the tests cross that conversion too.
 * Malformed UTF-8 is skipped in a list but makes Enable throw.
 */
#include "host/feature_flags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/exception.h"

namespace fc::testing {
namespace {

constexpr std::u16string_view kNary =
    u"app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary";

TEST(FeatureFlags, ParsesACommaSeparatedList) {
    struct Case {
        const char* name;
        const char* list;
        std::vector<std::u16string> on;
        std::vector<std::u16string> off;
    };
    // Matching is by whole name and exact case: a.b switches on neither a nor a.b.c. Blanks and
    // tabs around an item are trimmed.
    const Case cases[] = {
        {"empty", "", {}, {u"a", u""}},
        {"one", "a.b", {u"a.b"}, {u"a", u"a.b.c"}},
        {"blanks and empty items", " a.b ,\tc ,, ,", {u"a.b", u"c"}, {u" a.b", u""}},
        {"exact case", "Feature.X", {u"Feature.X"}, {u"feature.x"}},
        {"invalid UTF-8 skipped", "\xff\xfe,ok", {u"ok"}, {}},
    };
    for (const Case& c : cases) {
        const auto flags = fc::host::FeatureFlags::FromList(c.list);
        for (const auto& name : c.on)
            EXPECT_TRUE(flags->IsOn(name)) << c.name;
        for (const auto& name : c.off)
            EXPECT_FALSE(flags->IsOn(name)) << c.name;
    }
}

TEST(FeatureFlags, AnswersThroughTheInterfaceByLengthNotByTerminator) {
    const auto flags = oqa::MakeObject<fc::host::FeatureFlags>();
    flags->Enable(std::string_view("abc"));
    const char16_t text[] = u"abcdef";
    // Three units of abcdef spell abc, which is on; two or six units spell other names.
    EXPECT_EQ(flags->IsEnabled(text, 3), oqa::sOk);
    EXPECT_EQ(flags->IsEnabled(text, 6), oqa::sFalse);
    EXPECT_EQ(flags->IsEnabled(text, 2), oqa::sFalse);
    // Null with length 0 counts as an empty name that is off; null with a length is an error.
    EXPECT_EQ(flags->IsEnabled(nullptr, 0), oqa::sFalse);
    EXPECT_EQ(flags->IsEnabled(nullptr, 3), oqa::eInvalidArgument);
    EXPECT_THROW(flags->Enable(std::string_view("\xc3")), oqa::CheckResultFailedException);
}

TEST(FeatureFlags, ReadsTheEnvironment) {
    ::setenv(fc::host::FeatureFlags::kEnvironmentVariable,
             "x.y, app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary", 1);
    // The flags are a snapshot: they still answer after the variable is removed, while a set built
    // later no longer has x.y.
    const auto flags = fc::host::FeatureFlags::FromEnvironment();
    ::unsetenv(fc::host::FeatureFlags::kEnvironmentVariable);
    EXPECT_TRUE(flags->IsOn(kNary));
    EXPECT_TRUE(flags->IsOn(u"x.y"));
    EXPECT_FALSE(fc::host::FeatureFlags::FromEnvironment()->IsOn(u"x.y"));
}

}  // namespace
}  // namespace fc::testing
