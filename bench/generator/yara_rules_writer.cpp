/*
 * Turns a package into the text of one YARA source file, built wholly in memory and written in one
 * go at the end. Each category becomes one YARA rule whose condition joins the category's rules
 * with "or", and each of those is a parenthesised "and" chain of tests. A test is rendered from
 * its field, which picks the external variable, and its operation, which picks the YARA operator;
 * number and version values are resolved to literals here, so a bad alias or version text throws
 * before the output file is touched.
 */
#include "generator/yara_rules_writer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fc::bench {
namespace {

const char* VariableOf(TestField field) noexcept {
    switch (field) {
        case TestField::FileName:
            return "file_name";
        case TestField::FilePath:
            return "file_path";
        case TestField::VendorName:
            return "vendor_name";
        case TestField::ProductName:
            return "product_name";
        case TestField::Sha256:
            return "sha256";
        case TestField::FileVersion:
            return "file_version";
        case TestField::SignatureFlags:
            return "signature_flags";
        case TestField::FileFormat:
            return "file_format";
        case TestField::PackageName:
            return "package_name";
    }
    return "";
}

// Quotes and backslashes are escaped because YARA reads a backslash as an escape: C:\a is written
// as "C:\\a".
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// A Like pattern as an anchored regular expression: * is any run, ? any one character.
void AppendLikeRegex(std::string& out, std::string_view pattern) {
    out += "/^";
    for (const char c : pattern) {
        if (c == '*') {
            out += ".*";
        } else if (c == '?') {
            out += '.';
        } else {
            // Characters that a regular expression or its slash delimiters would interpret are
            // escaped so that they match literally: a*.dll becomes /^a.*\.dll$/is. The s flag lets
            // the dots that stand for wildcards match a newline too.
            if (std::string_view("\\/.^$|()[]{}+").find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
    }
    out += "$/is";
}

std::string Hex(std::int64_t value) {
    // The longest text is "0x", 16 digits and the terminator, 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

void AppendTest(std::string& out, const SyntheticTest& test) {
    const std::string variable = VariableOf(test.field);
    // Every test needs at least one value, since front() of an empty list is undefined; only In
    // reads beyond the first.
    const std::string& value = test.values.front();
    switch (test.operation) {
        case TestOperation::Equal:
            out += variable + " iequals ";
            AppendQuoted(out, value);
            return;
        case TestOperation::BeginsWith:
            out += variable + " istartswith ";
            AppendQuoted(out, value);
            return;
        case TestOperation::EndsWith:
            out += variable + " iendswith ";
            AppendQuoted(out, value);
            return;
        case TestOperation::Contains:
            out += variable + " icontains ";
            AppendQuoted(out, value);
            return;
        case TestOperation::Like:
            out += variable + " matches ";
            AppendLikeRegex(out, value);
            return;
        case TestOperation::GreaterOrEqual:
            out += variable + " >= " + Hex(PackVersion(value));
            return;
        case TestOperation::Less:
            out += variable + " < " + Hex(PackVersion(value));
            return;
        case TestOperation::FlagSet: {
            const std::string mask = Hex(AliasValue(value));
            // Comparing with the mask, not with zero, demands every bit of it: for mask 0x6, flags
            // 0x2 fail and 0x7 pass.
            out += "(" + variable + " & " + mask + ") == " + mask;
            return;
        }
        case TestOperation::In: {
            const bool numbers = test.field == TestField::FileFormat;
            // The parentheses are required because "and" binds tighter than "or" in YARA, and this
            // list sits inside an "and" chain.
            out += '(';
            for (std::size_t i = 0; i < test.values.size(); ++i) {
                if (i > 0)
                    out += " or ";
                if (numbers) {
                    out += variable + " == " + std::to_string(AliasValue(test.values[i]));
                } else {
                    out += variable + " iequals ";
                    AppendQuoted(out, test.values[i]);
                }
            }
            out += ')';
            return;
        }
    }
}

void AppendRule(std::string& out, const SyntheticRule& rule) {
    out += '(';
    // Counts down so that the last test is written first; the unsigned index is compared before it
    // is decremented, so the loop ends cleanly at 0 and an empty list writes just "()".
    for (std::size_t i = rule.tests.size(); i-- > 0;) {
        AppendTest(out, rule.tests[i]);
        if (i > 0)
            out += " and ";
    }
    out += ')';
}

}  // namespace

std::int64_t PackVersion(const std::array<std::uint32_t, 4>& components) noexcept {
    std::uint64_t packed = 0;
    for (const std::uint32_t component : components)
        packed = (packed << 16) | (component & 0xFFFF);
    return static_cast<std::int64_t>(packed);
}

std::int64_t PackVersion(std::string_view text) {
    std::array<std::uint32_t, 4> components{};
    std::size_t component = 0;
    for (const char c : text) {
        if (c == '.') {
            // A fourth dot ends the parse, and whatever follows it is neither read nor checked.
            if (++component == components.size())
                break;
        } else if (c >= '0' && c <= '9') {
            components[component] =
                components[component] * 10 + static_cast<std::uint32_t>(c - '0');
        } else {
            throw std::invalid_argument("not a dotted version: " + std::string(text));
        }
    }
    return PackVersion(components);
}

std::string YaraRuleName(std::uint32_t index) {
    return "c" + std::to_string(index);
}

void WriteYaraRules(const SyntheticPackage& package, const std::filesystem::path& file) {
    std::string text;
    for (const SyntheticCategory& category : package.categories) {
        text += "rule " + YaraRuleName(category.index) + " {\n  condition:\n    ";
        for (std::size_t i = 0; i < category.rules.size(); ++i) {
            if (i > 0)
                text += " or\n    ";
            AppendRule(text, category.rules[i]);
        }
        text += "\n}\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after flushing
    // covers both.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

}  // namespace fc::bench
