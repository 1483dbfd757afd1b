/*
 * Checks the text that a failed check writes to a tracer and what the checking macros then do:
 * return a code, fall through or throw. The traced cases run against a fresh RecordingTracer and
 * read back the lines recorded at level 300. ReturnIfNotOk, ReturnIfFailed and ReturnCodeIf wrap
 * the returning macros in plain functions, so a hidden return becomes an ordinary return value
 * that ExpectReturns can compare from a table. The throwing macros take no tracer and are examined
 * in catch handlers.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "framework/check.h"
#include "framework/exception.h"
#include "framework/trace.h"
#include "support/recording_tracer.h"

namespace fc::testing {
namespace {

// The expected line is built as origin:line(expression),(condition) failed: result = code
// (message). The code has eight hex digits, so sFalse appears as 0x00000001. A code with no known
// message still gets a line, ending in "Unknown result code".
TEST(TraceCheckFailure, WritesTheFailedCheckLayout) {
    struct Case {
        const char* name;
        const char* condition;
        oqa::result_t result;
        // Holds the part that differs between cases. The common origin and expression text is
        // joined in front of it at the comparison.
        std::string tail;
    };
    const Case cases[] = {
        {"failed code", oqa::condition::Succeeded, oqa::eNotFound,
         "(OQA_SUCCEEDED(_result)) failed: result = 0x8000004c (Not found)"},
        {"positive code under the strict check", oqa::condition::IsOk, oqa::sFalse,
         "(((oqa::sOk) == _result)) failed: result = 0x00000001 (False)"},
        {"code outside the table", oqa::condition::Succeeded, oqa::Code(0x80070004),
         "(OQA_SUCCEEDED(_result)) failed: result = 0x80070004 (Unknown result code)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tracer = RecordingTracer::Create();
        oqa::TraceCheckFailure(tracer.Get(), "rule_xml_handler", 96,
                               "rc = RuleXmlHandlerWithFilterByVersion::EndElement(element, "
                               "position)",
                               c.condition, c.result);
        const auto lines = tracer->LinesAt(300);
        // A fatal assertion is needed here, because lines[0] below would read past the end of an
        // empty list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "rule_xml_handler:96(rc = RuleXmlHandlerWithFilterByVersion::EndElement("
                  "element, position))," +
                      c.tail);
    }
}

// The overload without a result has no code to print, so its line ends in the word false.
TEST(TraceCheckFailure, BooleanFormEndsInFalse) {
    const auto tracer = RecordingTracer::Create();
    oqa::TraceCheckFailure(tracer.Get(), "f", 3, "ok", oqa::condition::Bool);
    EXPECT_EQ(tracer->LinesAt(300),
              std::vector<std::string>{"f:3(ok),(bool) failed: result = false"});
}

// There is no output to inspect: the test passes when both overloads return normally with a null
// tracer.
TEST(TraceCheckFailure, NullTracerIsSilent) {
    oqa::TraceCheckFailure(nullptr, "f", 3, "ok", oqa::condition::Bool);
    oqa::TraceCheckFailure(nullptr, "f", 3, "ok", oqa::condition::IsOk, oqa::sFalse);
}

// The returning forms: what each returns and the one line it traces, or that it falls through.
struct ReturnCase {
    const char* name;
    oqa::result_t given;
    oqa::result_t returned;  // sOk: fell through
    std::string line;        // empty: nothing traced
};

// The macro contains the return, so the last statement is reached only when the check lets the
// code through. Given sFalse the function returns sFalse; given sOk it falls through.
oqa::result_t ReturnIfNotOk(oqa::ITracer* tracer, oqa::result_t given) {
    OQA_RETURN_IF_NOT_OK_AT(tracer, "origin", 7, given, "call(a, b)");
    return oqa::sOk;
}
// Here sFalse counts as success, so the macro lets it pass and the caller sees sOk from the last
// line, not the sFalse it gave.
oqa::result_t ReturnIfFailed(oqa::ITracer* tracer, oqa::result_t given) {
    OQA_RETURN_IF_FAILED_AT(tracer, "origin", 8, given, "call(a, b)");
    return oqa::sOk;
}
// The traced text is passed separately from the condition, so "(x == y)" is printed as given,
// inside the layout's own parentheses. On failure the fixed eUnexpected is returned and the given
// code is dropped: eNotFound goes in, eUnexpected comes out.
oqa::result_t ReturnCodeIf(oqa::ITracer* tracer, oqa::result_t given) {
    OQA_RETURN_CODE_IF_AT(tracer, "origin", 9, given != oqa::sOk, "(x == y)", oqa::eUnexpected);
    return oqa::sOk;
}

void ExpectReturns(oqa::result_t (*form)(oqa::ITracer*, oqa::result_t),
                   std::initializer_list<ReturnCase> cases) {
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tracer = RecordingTracer::Create();
        EXPECT_EQ(form(tracer.Get(), c.given), c.returned);
        const auto lines = tracer->LinesAt(300);
        // An empty expected line stands for no trace at all. Comparing it as a list would instead
        // demand one recorded line with empty text.
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.line});
        }
    }
}

TEST(FailureVocabulary, ReturningFormsTraceTheCheckAndReturnTheCode) {
    ExpectReturns(ReturnIfNotOk,
                  {{"success falls through", oqa::sOk, oqa::sOk, ""},
                   {"False is not ok", oqa::sFalse, oqa::sFalse,
                    "origin:7(call(a, b)),(((oqa::sOk) == _result)) failed: result = 0x00000001 "
                    "(False)"},
                   {"failure", oqa::eNotFound, oqa::eNotFound,
                    "origin:7(call(a, b)),(((oqa::sOk) == _result)) failed: result = 0x8000004c "
                    "(Not found)"}});
    ExpectReturns(ReturnIfFailed,
                  {{"success falls through", oqa::sOk, oqa::sOk, ""},
                   {"False falls through", oqa::sFalse, oqa::sOk, ""},
                   {"failure", oqa::eNotFound, oqa::eNotFound,
                    "origin:8(call(a, b)),(OQA_SUCCEEDED(_result)) failed: result = 0x8000004c "
                    "(Not found)"}});
    ExpectReturns(ReturnCodeIf, {{"holds", oqa::sOk, oqa::sOk, ""},
                                 {"fails", oqa::eNotFound, oqa::eUnexpected,
                                  "origin:9((x == y)),(bool) failed: result = false"}});
}

TEST(FailureVocabulary, ThrowingFormsNameThisFileAndCarryTheCode) {
    try {
        OQA_THROW_CODE(oqa::eNotFound);
    } catch (const oqa::CheckResultFailedException& e) {
        EXPECT_EQ(e.Message(), "Expression failed");
        EXPECT_EQ(e.Result(), oqa::eNotFound);
        // The directory part of the path depends on how the build names the source, so only the
        // file's base name is searched for.
        EXPECT_NE(std::string(e.File()).find("check_test"), std::string::npos);
    }
    try {
        OQA_THROW_CODE(oqa::eInvalidArgument, "Invalid UTF-8 text");
    } catch (const oqa::CheckResultFailedException& e) {
        EXPECT_EQ(e.Message(), "Expression failed: Invalid UTF-8 text");
        EXPECT_EQ(e.Result(), oqa::eInvalidArgument);
    }
    try {
        // The handler for a failed check stands first, so that type is reported as an error even
        // if the more general handler below would accept it too.
        OQA_THROW_CODE_MSG(oqa::eBasesCorrupted, "Bases corrupted");
    } catch (const oqa::CheckResultFailedException&) {
        ADD_FAILURE() << "a message of its own is not a failed check";
    } catch (const oqa::ResultCodeException& e) {
        EXPECT_EQ(e.Message(), "Bases corrupted");
        EXPECT_EQ(e.Result(), oqa::eBasesCorrupted);
    }
}

}  // namespace
}  // namespace fc::testing
