/*
 * Builds exceptions that carry a message, a source position, the call stack and a list of named
 * properties, and renders them as text. Result codes travel as properties: constructors store them
 * under "oqa.result" or "os.result", and ResultFromProperties later reads them back to choose the
 * one code to report. Derived classes mostly pick a message and the properties to set, so the
 * property names are the link between throwing and converting.
 */
#include "framework/exception.h"

#include <charconv>
#include <cstdio>
#include <type_traits>

#include "framework/call_stack.h"
#include "framework/errors.h"
#include "framework/text.h"

namespace oqa {
namespace {

constexpr const char* kExpressionFailed = "Expression failed";
constexpr const char* kCantGetInterface = "Can't get interface";
constexpr const char* kCantQueryInterface = "Can't query interface";
constexpr const char* kCannotConvertTime = "Cannot convert system time to file time: ";

// Strings appear verbatim, a value of type OtherValue shows just its type id, and the remaining
// kinds go through std::to_string, so numeric codes come out in decimal rather than hex.
std::string PropertyText(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<V, OtherValue>) {
                return "<typeid=" + std::to_string(v.typeId) + ">";
            } else {
                return std::to_string(v);
            }
        },
        value);
}

std::string Hex(std::uintptr_t value) {
    // Two digits per byte hold the largest value, so the conversion cannot run out of room. There
    // is no prefix or padding: 255 becomes "ff".
    char digits[2 * sizeof(value) + 1];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value, 16).ptr;
    return std::string(digits, end);
}

std::string FrameLine(std::size_t index, const StackFrame& frame) {
    std::string line = std::to_string(index);
    // Right-aligns the index in two columns, so 3 starts the line with " 3# " and 12 with "12# ".
    if (line.size() < 2)
        line.insert(0, 2 - line.size(), ' ');
    line += "# ";
    if (frame.inModule) {
        line += frame.moduleName + "!" + frame.modulePath + "!" + Hex(frame.offset);
    } else {
        line += Hex(reinterpret_cast<std::uintptr_t>(frame.address));
    }
    line += '\n';
    return line;
}

// Any integer kind of property as a 64-bit number.
std::optional<std::int64_t> IntegerValue(const PropertyValue& value) noexcept {
    // Lets readers of a code accept whichever integer type it was stored with; strings and other
    // non-integers give nullopt.
    return std::visit(
        [](const auto& v) -> std::optional<std::int64_t> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_integral_v<V>) {
                return static_cast<std::int64_t>(v);
            } else {
                return std::nullopt;
            }
        },
        value);
}

}  // namespace

// The stack is captured here, during construction, so it shows where the exception object was
// made. A null file becomes an empty string.
exception::exception(const char* file, int line, std::string message)
    : m_file(file ? file : ""),
      m_line(line),
      m_details(std::make_shared<detail::ExceptionDetails>(
          detail::ExceptionDetails{std::move(message), detail::CaptureCallStack(), {}})) {}

const char* exception::what() const noexcept {
    return m_details->message.c_str();
}

// Replaces the value of an existing name in place, which keeps names unique and the listing order
// stable.
void exception::SetProperty(std::string name, PropertyValue value) {
    for (Property& property : m_details->properties) {
        if (property.name == name) {
            property.value = std::move(value);
            return;
        }
    }
    m_details->properties.push_back(Property{std::move(name), std::move(value)});
}

// The pointer refers into the property list, so adding another property may invalidate it.
const PropertyValue* exception::FindProperty(std::string_view name) const noexcept {
    for (const Property& property : m_details->properties)
        if (property.name == name)
            return &property.value;
    return nullptr;
}

std::string exception::ShortDescription() const {
    return Message() + ". At " + m_file + "(" + std::to_string(m_line) + ") ";
}

// Without properties the text runs on as "a.cpp(12): Expression failed. Call stack:"; with them,
// each goes on its own line as name=value and the call stack heading starts a new line.
std::string exception::FullDescription() const {
    std::string text = std::string(m_file) + "(" + std::to_string(m_line) + "): " + Message() + ".";
    if (!Properties().empty()) {
        text += " Properties:";
        for (const Property& property : Properties())
            text += "\n" + property.name + "=" + PropertyText(property.value);
        text += "\n";
    } else {
        text += " ";
    }
    text += "Call stack:\n";
    for (std::size_t i = 0; i < Stack().size(); ++i)
        text += FrameLine(i, Stack()[i]);
    return text;
}

ResultCodeException::ResultCodeException(const char* file, int line, std::string message,
                                         result_t code)
    : ExceptionBase(file, line, std::move(message)) {
    // Kept as a property rather than separately, so a later SetProperty with this name changes
    // what Result returns.
    SetProperty("oqa.result", code);
}

ResultCodeException::ResultCodeException(const char* file, int line, std::string message)
    : ExceptionBase(file, line, std::move(message)) {}

// Gives nullopt when no code was stored or the property is not an integer. Unlike
// ResultFromProperties, it ignores "os.result" and hands back success codes unchanged.
std::optional<result_t> ResultCodeException::Result() const noexcept {
    const PropertyValue* value = FindProperty("oqa.result");
    if (!value)
        return std::nullopt;
    const auto number = IntegerValue(*value);
    if (!number)
        return std::nullopt;
    return static_cast<result_t>(*number);
}

// An empty description leaves the bare "Expression failed", without a dangling colon.
CheckResultFailedException::CheckResultFailedException(const char* file, int line, result_t code,
                                                       std::string description)
    : ExceptionBase(file, line,
                    description.empty() ? std::string(kExpressionFailed)
                                        : std::string(kExpressionFailed) + ": " + description,
                    code) {}

SystemException SystemException::FromWin32(const char* file, int line, std::string message,
                                           std::uint32_t win32Error) {
    SystemException error(file, line, std::move(message));
    // Stores the raw system error number; ResultFromProperties translates it when a result code is
    // needed.
    error.SetProperty("os.result", win32Error);
    return error;
}

CheckFailedException::CheckFailedException(const char* file, int line)
    : ExceptionBase(file, line, std::string()) {}

RuntimeError::RuntimeError(const char* file, int line, std::u16string_view message)
    : ExceptionBase(file, line, Utf16ToUtf8Lossy(message)) {}

RuntimeError::RuntimeError(const char* file, int line, std::string message)
    : ExceptionBase(file, line, std::move(message)) {}

GetInterfaceException::GetInterfaceException(const char* file, int line, InterfaceId iid,
                                             ServiceKey key, result_t code)
    : exception(file, line, kCantGetInterface) {
    // As properties, the interface id and service key also show up in FullDescription, while the
    // message stays constant.
    SetProperty("oqa.iid", iid);
    SetProperty("oqa.serviceKey", key);
    SetProperty("oqa.result", code);
}

BadQueryInterfaceException::BadQueryInterfaceException(const char* file, int line, InterfaceId iid)
    : exception(file, line, kCantQueryInterface) {
    SetProperty("oqa.iid", iid);
}

namespace datetime {
TimeSystemError::TimeSystemError(const char* file, int line, std::string formattedTime,
                                 result_t code)
    : ExceptionBase(file, line, kCannotConvertTime + formattedTime, code) {}
}  // namespace datetime

// An integer "oqa.result" wins; if it is absent or not an integer, "os.result" is converted
// instead. With just "os.result" = 87, the answer is the code for an invalid argument, 0x80000046.
result_t ResultFromProperties(const exception& e) noexcept {
    std::optional<result_t> code;
    if (const PropertyValue* result = e.FindProperty("oqa.result")) {
        if (const auto number = IntegerValue(*result))
            code = static_cast<result_t>(*number);
    }
    if (!code) {
        if (const PropertyValue* osResult = e.FindProperty("os.result")) {
            if (const auto number = IntegerValue(*osResult))
                code = ResultFromWin32Error(static_cast<std::uint32_t>(*number));
        }
    }
    if (!code)
        return eExceptionWithoutResult;
    // A thrown exception must not be reported as success, so a stored code such as 0 is replaced
    // by eExceptionWithSuccess.
    return OQA_SUCCEEDED(*code) ? eExceptionWithSuccess : *code;
}

}  // namespace oqa
