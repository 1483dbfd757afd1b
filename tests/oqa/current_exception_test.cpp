/*
 * Checks how the exception being handled is turned into a result code and a single trace line.
 * Convert runs a callable that throws, catches whatever arrives and calls
 * oqa::ResultFromCurrentException inside the handler, then returns the code with the line recorded
 * at level 300. The table and the nested-exception tests go through Convert. The remaining tests
 * call the conversion directly, to cover a null tracer, a tracer that refuses the level and a call
 * with no exception in flight.
 */
#include <gtest/gtest.h>

#include <any>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "support/recording_tracer.h"

namespace fc::testing {
namespace {

using oqa::Code;

// Throws, catches and converts: the result and the one level-300 line written.
struct Converted {
    oqa::result_t code;
    std::string line;
};

// The conversion has to be called inside the catch block, because the exception is current only
// while it is being handled. If the thrower returns normally, a test failure is recorded and the
// code stays sOk. A null context means that the line starts with the exception's own text.
Converted Convert(const std::function<void()>& thrower, const char* context = nullptr) {
    const auto tracer = RecordingTracer::Create();
    oqa::result_t code = oqa::sOk;
    try {
        thrower();
        ADD_FAILURE() << "nothing thrown";
    } catch (...) {
        code = oqa::ResultFromCurrentException(tracer.Get(), context);
    }
    const auto lines = tracer->LinesAt(300);
    // ASSERT_EQ cannot be used in a function that returns a value, so execution goes on after a
    // mismatch. That is why the return below guards front() against an empty list.
    EXPECT_EQ(lines.size(), 1u);
    return {code, lines.empty() ? std::string() : lines.front()};
}

// Returning by value slices Bare down to ResultCodeException, which loses nothing since Bare has
// no members. A throw of the returned object therefore has the static type ResultCodeException,
// and the properties set here travel with the copy.
oqa::ResultCodeException WithProperties(std::initializer_list<oqa::Property> properties) {
    // Protected constructor reached through a subclass that adds nothing.
    struct Bare : oqa::ResultCodeException {
        // No result is passed, so the exception starts without a code; with an empty property list
        // the table expects 0x80000151. The file, line and message explain the recurring text
        // "Bare. At bare.cpp(7) ".
        Bare() : ResultCodeException("bare.cpp", 7, "Bare") {}
    };
    Bare e;
    for (const oqa::Property& p : properties)
        e.SetProperty(p.name, p.value);
    return e;
}

struct CatchCase {
    const char* name;
    std::function<void()> thrower;
    // Kept as the raw number and wrapped with Code at the comparison, so the table can be read in
    // hex.
    std::uint32_t code;
    std::string text;  // the record's exact text
};

TEST(ResultFromCurrentException, CatchOrderAndPropertyRule) {
    // Codes that do not denote failure, such as oqa.result 1 or os.result 0, are replaced by
    // 0x80000152. Several standard types are related: bad_array_new_length derives from bad_alloc,
    // bad_any_cast from bad_cast, and length_error, out_of_range and invalid_argument from
    // logic_error. The three special logic errors must be recognised before their base, or they
    // would end up with its 0x80000151.
    const CatchCase cases[] = {
        {"check failure carries its code",
         [] { throw oqa::CheckResultFailedException("a.cpp", 12, oqa::eNotFound); }, 0x8000004C,
         "Expression failed. At a.cpp(12) "},
        {"result code of 1 becomes 0x80000152",
         [] { throw oqa::ResultCodeException("a.cpp", 1, "m", oqa::sFalse); }, 0x80000152,
         "m. At a.cpp(1) "},
        {"os.result maps through the Win32 table",
         [] {
             throw WithProperties({{"os.result", std::uint32_t{5}}});
         },
         0x80000045, "Bare. At bare.cpp(7) "},
        {"oqa.result wins over os.result",
         [] {
             // Precedence goes by property name: os.result 5 alone would give 0x80000045, but
             // oqa.result is present and its 0x8000005C is used.
             throw WithProperties(
                 {{"os.result", std::uint32_t{5}}, {"oqa.result", oqa::eInvalidSize}});
         },
         0x8000005C, "Bare. At bare.cpp(7) "},
        {"os.result of success becomes 0x80000152",
         [] {
             throw WithProperties({{"os.result", std::uint32_t{0}}});
         },
         0x80000152, "Bare. At bare.cpp(7) "},
        {"no property gives 0x80000151", [] { throw WithProperties({}); }, 0x80000151,
         "Bare. At bare.cpp(7) "},
        {"system exception from a Win32 number",
         [] { throw oqa::SystemException::FromWin32("s.cpp", 3, "open", 2); }, 0x80010102,
         "open. At s.cpp(3) "},
        {"time error",
         [] { throw oqa::datetime::TimeSystemError("t.cpp", 4, "x", oqa::eInvalidArgument); },
         0x80000046, "Cannot convert system time to file time: x. At t.cpp(4) "},
        {"oqa::Exception has no code even with oqa.result",
         [] {
             // The same property supplies the code on a ResultCodeException, yet on this type it
             // is ignored and the result is 0x80000151.
             oqa::RuntimeError e("r.cpp", 9, u"Not initialized");
             e.SetProperty("oqa.result", oqa::eNotFound);
             throw e;
         },
         0x80000151, "Not initialized. At r.cpp(9) "},
        {"failed Boolean check", [] { throw oqa::CheckFailedException("c.cpp", 5); }, 0x80000151,
         ". At c.cpp(5) "},
        {"lookup failure takes the locator's code",
         [] { throw oqa::GetInterfaceException("g.cpp", 103, 0x6EF3329B, 0, oqa::eAccessDenied); },
         0x80000045, "Can't get interface"},
        {"cast failure has no code",
         [] { throw oqa::BadQueryInterfaceException("q.cpp", 1, 0x1234); }, 0x80000151,
         "Can't query interface"},
        {"allocation failure", [] { throw std::bad_alloc(); }, 0x80000041, "std::bad_alloc"},
        {"array length", [] { throw std::bad_array_new_length(); }, 0x80000041,
         "std::bad_array_new_length"},
        {"bad cast", [] { (void)std::any_cast<int>(std::any(1.0)); }, 0x80000047, "bad any_cast"},
        {"length error", [] { throw std::length_error("too long"); }, 0x8000005C, "too long"},
        {"out of range", [] { throw std::out_of_range("beyond"); }, 0x8000005E, "beyond"},
        {"invalid argument", [] { throw std::invalid_argument("bad"); }, 0x80000046, "bad"},
        {"other standard exception", [] { throw std::runtime_error("other"); }, 0x80000151,
         "other"},
        {"logic error base", [] { throw std::logic_error("logic"); }, 0x80000151, "logic"},
        {"integer", [] { throw 42; }, 0x80000072, "unknown exception"},
        {"text", [] { throw "text"; }, 0x80000072, "unknown exception"},
    };
    for (const CatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = Convert(c.thrower);
        EXPECT_EQ(converted.code, Code(c.code));
        EXPECT_EQ(converted.line, c.text);
    }
}

// The context is written as given, with no separator added, so the caller supplies the colon and
// blank itself.
TEST(ResultFromCurrentException, WritesContextFirst) {
    const Converted converted = Convert([] { throw std::bad_alloc(); }, "oqaCreateObject: ");
    EXPECT_EQ(converted.code, oqa::eOutOfMemory);
    EXPECT_EQ(converted.line, "oqaCreateObject: std::bad_alloc");
}

// Texts are joined from the outermost exception inwards with nothing between them: "outer ", then
// "Expression failed. At mid.cpp(2) ", then "inner". The blanks come from the texts themselves.
// The outer runtime_error has no code, so eExceptionWithoutResult is returned even though the
// middle exception carries eInvalidState.
TEST(ResultFromCurrentException, NestedExceptionsAccumulateAndOutermostCodeWins) {
    const Converted converted = Convert([] {
        try {
            try {
                throw std::out_of_range("inner");
            } catch (...) {
                // throw_with_nested captures the exception currently being handled, so it has to
                // be called from inside the handler to keep the chain.
                std::throw_with_nested(
                    oqa::CheckResultFailedException("mid.cpp", 2, oqa::eInvalidState));
            }
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer "));
        }
    });
    EXPECT_EQ(converted.code, oqa::eExceptionWithoutResult);
    EXPECT_EQ(converted.line, "outer Expression failed. At mid.cpp(2) inner");
}

// A thrown int has no text of its own, so it adds "unknown exception" to the line. The code still
// comes from the outer exception, not the 0x80000072 that a bare int would give.
TEST(ResultFromCurrentException, NestedUnknownExceptionIsNamed) {
    const Converted converted = Convert([] {
        try {
            throw 7;
        } catch (...) {
            std::throw_with_nested(oqa::ResultCodeException("o.cpp", 1, "outer", oqa::eNotFound));
        }
    });
    EXPECT_EQ(converted.code, oqa::eNotFound);
    EXPECT_EQ(converted.line, "outer. At o.cpp(1) unknown exception");
}

// Without a tracer the context has nowhere to go, and the code is worked out just the same.
TEST(ResultFromCurrentException, WorksWithoutTracer) {
    try {
        throw oqa::CheckResultFailedException("x.cpp", 1, oqa::eNotReady);
    } catch (...) {
        EXPECT_EQ(oqa::ResultFromCurrentException(nullptr, "ctx: "), oqa::eNotReady);
    }
}

TEST(ResultFromCurrentException, TracerRefusingTheLevelStillGivesTheCode) {
    // The limit of 200 makes this tracer refuse the level-300 line, so nothing is recorded while
    // the code is still returned.
    const auto tracer = RecordingTracer::Create(200);
    try {
        throw std::length_error("x");
    } catch (...) {
        EXPECT_EQ(oqa::ResultFromCurrentException(tracer.Get()), oqa::eInvalidSize);
    }
    EXPECT_TRUE(tracer->Lines().empty());
}

// There is no handler around these calls, so no exception is current. The expected code differs
// from 0x80000151, which means that an exception exists but carries no result.
TEST(ResultFromCurrentException, NothingInFlightGives0x80000150) {
    const auto tracer = RecordingTracer::Create();
    EXPECT_EQ(oqa::ResultFromCurrentException(tracer.Get(), "ctx: "), Code(0x80000150));
    EXPECT_EQ(oqa::ResultFromCurrentException(nullptr), Code(0x80000150));
}

}  // namespace
}  // namespace fc::testing
