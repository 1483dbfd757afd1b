/*
 * Checks how services and interfaces are looked up through a locator, and the helpers built on
 * that lookup. A TestServiceLocator supplies registered services or a chosen failure, and a
 * RecordingTracer serves both as an object to be found and as the record of what was traced. The
 * feature-flag tests combine the two, with Flags as the answering service. The last tests cover
 * element descriptions and the process-wide handler for recoverable errors.
 */
#include <gtest/gtest.h>

#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "oqa/feature_flags.h"
#include "support/recording_tracer.h"
#include "support/test_service_locator.h"

namespace fc::testing {
namespace {

// Gives the cast test an interface that the tracer does not implement. The protected destructor
// keeps callers from deleting an object through this interface.
struct IUnanswered : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xABCD;

protected:
    ~IUnanswered() = default;
};

// Gives nullopt when the property is missing or holds another type, so a wrong type shows up as a
// failed comparison and not as an exception from std::get.
template <class T>
std::optional<std::uint64_t> Unsigned(const oqa::exception& e, const char* name) {
    const oqa::PropertyValue* value = e.FindProperty(name);
    if (!value || !std::holds_alternative<T>(*value))
        return std::nullopt;
    return static_cast<std::uint64_t>(std::get<T>(*value));
}

TEST(GetInterface, ReturnsTheService) {
    const auto locator = TestServiceLocator::Create();
    const auto tracer = RecordingTracer::Create();
    locator->Register<oqa::ITracer>(tracer.Get());
    const oqa::Ptr<oqa::ITracer> found = oqa::GetInterface<oqa::ITracer>(locator.Get());
    EXPECT_EQ(found.Get(), tracer.Get());
}

TEST(GetInterface, MissingServiceThrowsWithTheLocatorsResult) {
    const auto locator = TestServiceLocator::Create();
    // Key 5 is answered with a chosen error, so the test can tell that the exception carries the
    // locator's own result.
    locator->RegisterFailure(oqa::ITracer::Id, 5, oqa::eAccessDenied);
    try {
        oqa::GetInterface<oqa::ITracer>(locator.Get(), 5);
        FAIL() << "no throw";
    } catch (const oqa::GetInterfaceException& e) {
        EXPECT_EQ(e.Message(), "Can't get interface");
        // The file and line are fixed text and do not name the calling code, so moving this test
        // does not affect them.
        EXPECT_STREQ(e.File(),
                     "component/oqa/include/component/oqa/rtl/error_handling/../objclient");
        EXPECT_EQ(e.Line(), 103);
        // Fatal on a mismatch, because the entries are indexed directly below.
        ASSERT_EQ(e.Properties().size(), 3u);
        EXPECT_EQ(e.Properties()[0].name, "oqa.iid");
        EXPECT_EQ(e.Properties()[1].name, "oqa.serviceKey");
        EXPECT_EQ(e.Properties()[2].name, "oqa.result");
        EXPECT_EQ(Unsigned<std::uint32_t>(e, "oqa.iid"), oqa::ITracer::Id);
        EXPECT_EQ(Unsigned<std::uint32_t>(e, "oqa.serviceKey"), 5u);
        EXPECT_EQ(oqa::ResultFromProperties(e), oqa::eAccessDenied);
    }
}

// A null source is a valid input and gives null. A refused query throws, and since that exception
// has no result property, its code is eExceptionWithoutResult.
TEST(QueryInterfaceCast, NullGivesNullAndFailureThrows) {
    EXPECT_EQ(oqa::query_interface_cast<oqa::ITracer>(static_cast<oqa::IObject*>(nullptr)),
              nullptr);
    const auto tracer = RecordingTracer::Create();
    EXPECT_EQ(
        oqa::query_interface_cast<oqa::ITracer>(static_cast<oqa::IObject*>(tracer.Get())).Get(),
        tracer.Get());
    try {
        oqa::query_interface_cast<IUnanswered>(tracer.Get());
        FAIL() << "no throw";
    } catch (const oqa::BadQueryInterfaceException& e) {
        EXPECT_EQ(e.Message(), "Can't query interface");
        EXPECT_STREQ(e.File(), "component/oqa/include/component/oqa/rtl/query_interface_cast");
        EXPECT_EQ(Unsigned<std::uint32_t>(e, "oqa.iid"), IUnanswered::Id);
        EXPECT_EQ(oqa::ResultFromProperties(e), oqa::eExceptionWithoutResult);
    }
}

class Flags final : public HostObject<Flags, oqa::IFeatureFlags> {
public:
    // The name comes as a pointer and a length, so the view is built from both and does not look
    // for a terminator. Names other than "a.b.On" answer sFalse, which is a successful call
    // meaning disabled.
    oqa::result_t IsEnabled(const char16_t* name, std::uint32_t length) noexcept override {
        return std::u16string_view(name, length) == u"a.b.On" ? oqa::sOk : oqa::sFalse;
    }
};

// This layout differs from that of TraceCheckFailure: a comma follows the line number, and the
// wording is "call failed, result =".
constexpr const char* kMissingFlagsLine =
    "component/application_control/private_include/internal/oqa/feature_flag:19, "
    "oqa::GetInterface(sl, featureFlags.Ref()) call failed, result = 0x8000004c (Not found)";

TEST(IsFeatureEnabled, AsksTheServiceAndTracesTheAnswer) {
    const auto locator = TestServiceLocator::Create();
    const auto tracer = RecordingTracer::Create();
    const auto flags = MakeHostObject<Flags>();
    locator->Register<oqa::ITracer>(tracer.Get());
    locator->Register<oqa::IFeatureFlags>(flags.Get());

    EXPECT_TRUE(oqa::IsFeatureEnabled(locator.Get(), u"a.b.On"));
    EXPECT_FALSE(oqa::IsFeatureEnabled(locator.Get(), u"a.b.Off"));
    EXPECT_EQ(tracer->LinesAt(700), (std::vector<std::string>{"Feature a.b.On is enabled",
                                                              "Feature a.b.Off is disabled"}));
    // Lookup errors are written at level 500, so an empty list shows that the flag service was
    // found.
    EXPECT_TRUE(tracer->LinesAt(500).empty());
}

// A missing service produces two lines: the lookup error at level 500 and then the usual answer at
// level 700, saying that the feature is disabled.
TEST(IsFeatureEnabled, MissingServiceIsTracedAndMeansDisabled) {
    const auto locator = TestServiceLocator::Create();
    const auto tracer = RecordingTracer::Create();
    locator->Register<oqa::ITracer>(tracer.Get());
    EXPECT_FALSE(oqa::IsFeatureEnabled(locator.Get(), u"app_ctrl.x"));
    EXPECT_EQ(tracer->LinesAt(500), std::vector<std::string>{kMissingFlagsLine});
    EXPECT_EQ(tracer->LinesAt(700), std::vector<std::string>{"Feature app_ctrl.x is disabled"});
}

// The first locator has flags but no tracer, and the answer must still be true. With a null
// locator there is nothing to ask, so the answer is false.
TEST(IsFeatureEnabled, WorksWithoutTracerOrLocator) {
    const auto locator = TestServiceLocator::Create();
    const auto flags = MakeHostObject<Flags>();
    locator->Register<oqa::IFeatureFlags>(flags.Get());
    EXPECT_TRUE(oqa::IsFeatureEnabled(locator.Get(), u"a.b.On"));
    EXPECT_FALSE(oqa::IsFeatureEnabled(nullptr, u"a.b.On"));
}

// The second case uses the largest 32-bit unsigned value, which would print as -1 if it were
// treated as signed. An empty name keeps its quotes.
TEST(DescribeElement, NamesTheElementAndItsPosition) {
    EXPECT_EQ(oqa::DescribeElement("Category", 120, 7), "name: 'Category', position: [120, 7]");
    EXPECT_EQ(oqa::DescribeElement("", 0, 4294967295u), "name: '', position: [0, 4294967295]");
}

TEST(ReportRecoverableError, PassesTheCodeAsShortHexToTheHandler) {
    // The strings are static so that the lambda can reach them without a capture; a lambda with
    // captures would not convert to a plain function pointer.
    static std::string seen;
    static std::string category;
    oqa::SetRecoverableErrorHandler([](oqa::result_t, const char* text, const char* cat) {
        seen = text;
        category = cat;
    });
    oqa::ReportRecoverableError(oqa::Code(0x42849FD0));
    // The code is written without prefix or padding, so 0x1F below becomes "1f". When no category
    // is passed, the default one is used.
    EXPECT_EQ(seen, "42849fd0");
    EXPECT_EQ(category, "oqa::recoverable_error");
    oqa::ReportRecoverableError(oqa::Code(0x1F), "mapping");
    EXPECT_EQ(seen, "1f");
    EXPECT_EQ(category, "mapping");
    // Clearing the handler keeps it from staying installed after the test, and the unchanged "1f"
    // below proves that it was not called again.
    oqa::SetRecoverableErrorHandler(nullptr);
    oqa::ReportRecoverableError(oqa::sOk);  // no handler: nothing happens
    EXPECT_EQ(seen, "1f");
}

}  // namespace
}  // namespace fc::testing
