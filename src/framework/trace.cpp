/*
 * Builds one trace line in a buffer lent by the tracer and hands it back when the line is done.
 * The constructor asks for the buffer at the record's level, and a null m_buffer afterwards means
 * closed, which turns each append into a no-op. The stream operators turn their argument into
 * bytes and end in Append, which grows the buffer through Enlarge when needed. If growth or a text
 * conversion fails, the line ends with an out-of-memory text instead of throwing, since tracing
 * must not disturb the caller.
 */
#include "framework/trace.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "framework/text.h"

namespace oqa {
namespace {

constexpr std::uint32_t kInitialCapacity = 512;
// What ends a line whose buffer could not be enlarged.
constexpr std::string_view kOutOfMemoryText = "0x80000041 (Out of memory)";

// "0x" + 8 lowercase hexadecimal digits.
void FormatCodeDigits(result_t code, char (&out)[10]) noexcept {
    // Digits are filled from the right, lowest four bits first: 0x8000004C puts 'c' in out[9] and
    // '8' in out[2]. The array gets no terminating zero, so callers must pass its size along.
    static constexpr char kDigits[] = "0123456789abcdef";
    auto value = static_cast<std::uint32_t>(code);
    out[0] = '0';
    out[1] = 'x';
    for (int i = 9; i >= 2; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

}  // namespace

TraceRecord::TraceRecord(ITracer* tracer, std::int32_t level) noexcept : m_tracer(tracer) {
    if (!m_tracer)
        return;
    char* buffer = nullptr;
    if (m_tracer->GetBuffer(level, &buffer, kInitialCapacity) == sOk && buffer) {
        m_buffer = buffer;
        m_capacity = kInitialCapacity;
    }
}

TraceRecord::~TraceRecord() {
    Commit();
}

void TraceRecord::Commit() noexcept {
    if (!m_buffer)
        return;
    // Clearing m_buffer closes the record, so an explicit Commit followed by the destructor writes
    // the line once.
    char* const buffer = std::exchange(m_buffer, nullptr);
    m_tracer->Write(buffer, m_length);
}

void TraceRecord::Append(const char* data, std::size_t size) noexcept {
    if (!m_buffer || m_truncated || size == 0)
        return;
    // The sum is 64-bit so that a line beyond the 32-bit range reaches Enlarge as a too large
    // number and is refused there, rather than wrapping to a small one.
    const std::uint64_t needed = std::uint64_t{m_length} + size;
    if (needed > m_capacity && !Enlarge(needed)) {
        EndWithOutOfMemory();
        return;
    }
    std::memcpy(m_buffer + m_length, data, size);
    m_length = static_cast<std::uint32_t>(needed);
}

bool TraceRecord::Enlarge(std::uint64_t needed) noexcept {
    constexpr std::uint64_t kMaxCapacity = std::numeric_limits<std::uint32_t>::max();
    if (needed > kMaxCapacity)
        return false;
    // At least doubles, so many short appends cause few requests: from 512, a need of 600 asks for
    // 1024, and a need of 3000 asks for 3000.
    const auto capacity = static_cast<std::uint32_t>(
        std::min(std::max(needed, std::uint64_t{m_capacity} * 2), kMaxCapacity));
    // The members change only on success; after a failure m_buffer and m_capacity still describe
    // the old buffer, which EndWithOutOfMemory writes into.
    char* buffer = m_buffer;
    if (m_tracer->GetBuffer(trace_level::Enlarge, &buffer, capacity) != sOk || !buffer)
        return false;
    m_buffer = buffer;
    m_capacity = capacity;
    return true;
}

void TraceRecord::EndWithOutOfMemory() noexcept {
    const auto size = static_cast<std::uint32_t>(kOutOfMemoryText.size());
    // The buffer always holds at least its initial capacity, more than the text.
    if (m_length + size > m_capacity)
        m_length = m_capacity - size;
    // The text may overwrite the end of the line: it has 26 characters, so with 500 of 512 bytes
    // used the length is first cut to 486.
    std::memcpy(m_buffer + m_length, kOutOfMemoryText.data(), size);
    m_length += size;
    m_truncated = true;
}

TraceRecord& TraceRecord::operator<<(std::string_view text) noexcept {
    Append(text.data(), text.size());
    return *this;
}

TraceRecord& TraceRecord::operator<<(std::u16string_view text) noexcept {
    if (!IsOpen())
        return *this;
    // The conversion allocates and may throw, which would terminate the program if it left this
    // noexcept operator.
    try {
        const std::string utf8 = Utf16ToUtf8Lossy(text);
        Append(utf8.data(), utf8.size());
    } catch (...) {
        EndWithOutOfMemory();
    }
    return *this;
}

namespace {
template <class T>
std::string_view Decimal(T value, char (&digits)[24]) noexcept {
    // The longest 64-bit decimal takes 20 characters, so 24 always suffice and the error code
    // needs no look. The returned view points into the caller's array.
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    return std::string_view(digits, static_cast<std::size_t>(end - digits));
}
}  // namespace

TraceRecord& TraceRecord::operator<<(std::int32_t value) noexcept {
    char digits[24];
    return *this << Decimal(value, digits);
}
TraceRecord& TraceRecord::operator<<(std::uint32_t value) noexcept {
    char digits[24];
    return *this << Decimal(value, digits);
}
TraceRecord& TraceRecord::operator<<(std::int64_t value) noexcept {
    char digits[24];
    return *this << Decimal(value, digits);
}
TraceRecord& TraceRecord::operator<<(std::uint64_t value) noexcept {
    char digits[24];
    return *this << Decimal(value, digits);
}

TraceRecord& TraceRecord::operator<<(AsResult result) noexcept {
    char digits[10];
    FormatCodeDigits(result.code, digits);
    return *this << std::string_view(digits, sizeof(digits)) << " ("
                 << GetResultCodeMessage(result.code) << ")";
}

TraceRecord& TraceRecord::operator<<(AsHex value) noexcept {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value.value, 16).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

std::string FormatResult(result_t code) {
    char digits[10];
    FormatCodeDigits(code, digits);
    std::string text(digits, sizeof(digits));
    text += " (";
    text += GetResultCodeMessage(code);
    text += ")";
    return text;
}

}  // namespace oqa
