// The one converter from the exception in flight to a result code.

#include <exception>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/trace.h"

namespace oqa {
namespace {

constexpr const char* kUnknownException = "unknown exception";

// Bounds the walk along nested exceptions; real chains are a handful deep.
constexpr int kMaxNestedExceptions = 64;

struct Examined {
    result_t code;
    std::exception_ptr nested;
};

// Written piece by piece so that describing an exception needs no allocation.
void WriteShortDescription(TraceRecord& record, const exception& e) noexcept {
    record << std::string_view(e.Message()) << ". At " << e.File() << "("
           << static_cast<std::int32_t>(e.Line()) << ") ";
}

std::exception_ptr NestedOf(const std::exception& e) noexcept {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    return nested ? nested->nested_ptr() : nullptr;
}

Examined Examine(const std::exception_ptr& thrown, TraceRecord& record) noexcept {
    try {
        std::rethrow_exception(thrown);
    } catch (const ResultCodeException& e) {
        WriteShortDescription(record, e);
        return {ResultFromProperties(e), NestedOf(e)};
    } catch (const Exception& e) {
        WriteShortDescription(record, e);
        return {eExceptionWithoutResult, NestedOf(e)};
    } catch (const exception& e) {
        record << e.what();
        return {ResultFromProperties(e), NestedOf(e)};
    } catch (const std::bad_alloc& e) {
        record << e.what();
        return {eOutOfMemory, NestedOf(e)};
    } catch (const std::bad_cast& e) {
        record << e.what();
        return {eBadCast, NestedOf(e)};
    } catch (const std::length_error& e) {
        record << e.what();
        return {eInvalidSize, NestedOf(e)};
    } catch (const std::out_of_range& e) {
        record << e.what();
        return {eOutOfRange, NestedOf(e)};
    } catch (const std::invalid_argument& e) {
        record << e.what();
        return {eInvalidArgument, NestedOf(e)};
    } catch (const std::exception& e) {
        record << e.what();
        return {eExceptionWithoutResult, NestedOf(e)};
    } catch (...) {
        record << kUnknownException;
        return {eUnknownException, nullptr};
    }
}

}  // namespace

result_t ResultFromCurrentException(ITracer* tracer, const char* context) noexcept {
    std::exception_ptr current = std::current_exception();
    // Nothing in flight: no record either, a line holding only the context says nothing.
    if (!current)
        return eNoCurrentException;

    TraceRecord record(tracer, trace_level::Error);
    if (context)
        record << context;

    const Examined outermost = Examine(current, record);
    // Nested exceptions only add to the record; without one there is nothing to gain.
    std::exception_ptr nested = outermost.nested;
    for (int depth = 0; nested && record.IsOpen() && depth < kMaxNestedExceptions; ++depth)
        nested = Examine(nested, record).nested;
    return outermost.code;
}

}  // namespace oqa
