#include <gtest/gtest.h>

#include <string>

#include "oqa/check.h"
#include "oqa/trace.h"
#include "support/recording_tracer.h"

namespace fc::testing {
namespace {

TEST(TraceCheckFailure, WritesTheFailedCheckLayout) {
    struct Case {
        const char* name;
        const char* condition;
        oqa::result_t result;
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
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "rule_xml_handler:96(rc = RuleXmlHandlerWithFilterByVersion::EndElement("
                  "element, position))," +
                      c.tail);
    }
}

TEST(TraceCheckFailure, BooleanFormEndsInFalse) {
    const auto tracer = RecordingTracer::Create();
    oqa::TraceCheckFailure(tracer.Get(), "f", 3, "ok", oqa::condition::Bool);
    EXPECT_EQ(tracer->LinesAt(300),
              std::vector<std::string>{"f:3(ok),(bool) failed: result = false"});
}

TEST(TraceCheckFailure, NullTracerIsSilent) {
    oqa::TraceCheckFailure(nullptr, "f", 3, "ok", oqa::condition::Bool);
    oqa::TraceCheckFailure(nullptr, "f", 3, "ok", oqa::condition::IsOk, oqa::sFalse);
}

}  // namespace
}  // namespace fc::testing
