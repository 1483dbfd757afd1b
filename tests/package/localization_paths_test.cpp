/*
 * Checks the string functions that turn a root and a locale name into the path of a localization
 * file: lowercasing, the test for a plain directory name, and the joins. The tests compare
 * literals and touch no files.
 */
#include "package/localization_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

TEST(LocalizationPaths, LowercasesAsciiLettersOnly) {
    EXPECT_EQ(LowercaseLocale("EN-us"), "en-us");
    EXPECT_EQ(LowercaseLocale("Zh-Hant_TW@X"), "zh-hant_tw@x");
    // Bytes outside A..Z, UTF-8 among them, stay as they are.
    EXPECT_EQ(LowercaseLocale("\xC3\x84-DE"), "\xC3\x84-de");
}

TEST(LocalizationPaths, AcceptsOnlyPlainDirectoryNames) {
    struct Case {
        const char* name;
        // A std::string rather than a pointer, so that the embedded NUL case keeps its length of 5
        // instead of ending after "en".
        std::string locale;
        bool accepted;
    };
    // Dots are refused only when they make up the whole name: "a..b" passes, ".." does not. Either
    // kind of slash is refused anywhere.
    const Case cases[] = {
        {"ordinary", "en-US", true},
        {"dots inside", "a..b", true},
        {"leading dot", ".hidden", true},
        {"empty", "", false},
        {"current directory", ".", false},
        {"parent directory", "..", false},
        {"slash", "en/us", false},
        {"parent through slash", "../etc", false},
        {"backslash", "en\\us", false},
        {"absolute", "/etc", false},
        {"embedded NUL", std::string("en\0us", 5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainLocaleName(c.locale), c.accepted) << c.name;
    }
}

TEST(LocalizationPaths, JoinsRootAndLocaleAndNormalises) {
    struct Case {
        const char* name;
        std::u16string root;
        std::u16string expected;
    };
    // In "/a/./b/../loc" the dot goes and ".." cancels "b", leaving "/a/loc". An empty root gets
    // no separator, which would make the path absolute.
    const Case cases[] = {
        {"plain root", u"/loc", u"/loc/en-us"},
        {"root with separator", u"/loc/", u"/loc/en-us"},
        {"redundant separators", u"/loc//sub///", u"/loc/sub/en-us"},
        {"dot and dot-dot components", u"/a/./b/../loc", u"/a/loc/en-us"},
        {"relative root", u"loc", u"loc/en-us"},
        {"empty root stays relative", u"", u"en-us"},
        {"file-system root", u"/", u"/en-us"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocaleDirectory(c.root, "en-us"), c.expected) << c.name;
    }
}

TEST(LocalizationPaths, WidensEveryLocaleByteToOneCharacter) {
    // C3 and 84 become U+00C3 and U+0084, not the single U+00C4 that decoding UTF-8 would give.
    EXPECT_EQ(LocaleDirectory(u"/loc", "\xC3\x84"), u"/loc/\u00C3\u0084");
}

TEST(LocalizationPaths, JoinsFileNamesToTheDirectory) {
    EXPECT_EQ(JoinFileName(u"/loc/en-us", u"localization.xml"), u"/loc/en-us/localization.xml");
    // A directory that already ends in a separator gets no second one, and an empty file name adds
    // none.
    EXPECT_EQ(JoinFileName(u"/", u"localization.xml"), u"/localization.xml");
    EXPECT_EQ(JoinFileName(u"/loc/en-us", u""), u"/loc/en-us");
}

}  // namespace
}  // namespace fc::testing
