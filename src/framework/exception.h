#pragma once
// The framework's exception classes. Every exception carries its source position and a
// details record shared between copies: the message, the call stack captured at
// construction and typed properties in insertion order ("oqa.result", "os.result",
// "oqa.iid", "oqa.serviceKey", ...).

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "oqa/result.h"

namespace oqa {

// A property value: integers print as decimals, text as text; `OtherValue` stands for any
// other registered type and prints as "<typeid=N>".
struct OtherValue {
    std::uint32_t typeId;
};
using PropertyValue =
    std::variant<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, std::string, OtherValue>;

struct Property {
    std::string name;
    PropertyValue value;
};

// One captured frame: the address and, when it lies in a loaded module, the module's two
// recorded names and the offset into it.
struct StackFrame {
    const void* address = nullptr;
    std::string moduleName;
    std::string modulePath;
    std::uintptr_t offset = 0;
    bool inModule = false;
};

namespace detail {
struct ExceptionDetails {
    std::string message;  // UTF-8
    std::vector<StackFrame> stack;
    std::vector<Property> properties;
};
}  // namespace detail

// Base of the framework's exceptions.
class exception : public std::exception {
public:
    exception(const char* file, int line, std::string message);

    const char* what() const noexcept override;
    const char* File() const noexcept { return m_file; }
    int Line() const noexcept { return m_line; }
    const std::string& Message() const noexcept { return m_details->message; }
    const std::vector<Property>& Properties() const noexcept { return m_details->properties; }
    const std::vector<StackFrame>& Stack() const noexcept { return m_details->stack; }

    // Adds a property after the existing ones (a name may not be set twice).
    void SetProperty(std::string name, PropertyValue value);
    const PropertyValue* FindProperty(std::string_view name) const noexcept;

    // "message. At file(line) " (the wide short form; UTF-8 here).
    std::string ShortDescription() const;
    // "file(line): message." + properties + "Call stack:\n" + frames.
    std::string FullDescription() const;

private:
    const char* m_file;
    int m_line;
    std::shared_ptr<detail::ExceptionDetails> m_details;
};

class Exception : public exception {
public:
    using exception::exception;
};

// Lets each concrete class name its base in one place (Derived : ExceptionBase<Derived, Base>).
template <class Derived, class Base>
class ExceptionBase : public Base {
public:
    using Base::Base;
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
public:
    ResultCodeException(const char* file, int line, std::string message, result_t code);
    // The "oqa.result" property, if any.
    std::optional<result_t> Result() const noexcept;

protected:
    // For subclasses that set their own properties.
    ResultCodeException(const char* file, int line, std::string message);
};

class CheckResultFailedException
    : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
public:
    // Message "Expression failed"; `description`, when given, is appended: "Expression
    // failed: <description>".
    CheckResultFailedException(const char* file, int line, result_t code,
                               std::string description = {});
};

// An operating-system error: carries "os.result" (the Win32 number) or "oqa.result".
class SystemException : public ExceptionBase<SystemException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    static SystemException FromWin32(const char* file, int line, std::string message,
                                     std::uint32_t win32Error);
};

class CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
public:
    CheckFailedException(const char* file, int line);
};

class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
public:
    RuntimeError(const char* file, int line, std::u16string_view message);
    RuntimeError(const char* file, int line, std::string message);
};

class GetInterfaceException : public exception {
public:
    GetInterfaceException(const char* file, int line, InterfaceId iid, ServiceKey key,
                          result_t code);
};

class BadQueryInterfaceException : public exception {
public:
    BadQueryInterfaceException(const char* file, int line, InterfaceId iid);
};

namespace datetime {
// "Cannot convert system time to file time: YYYY-MM-DD hh:mm:ss.mmm".
class TimeSystemError : public ExceptionBase<TimeSystemError, SystemException> {
public:
    TimeSystemError(const char* file, int line, std::string formattedTime, result_t code);
};
}  // namespace datetime

// The code a caught exception stands for, by the property rule: "oqa.result", else
// "os.result" through ResultFromWin32Error, else 0x80000151; a non-negative code found
// so becomes 0x80000152.
result_t ResultFromProperties(const exception& e) noexcept;

}  // namespace oqa

#define OQA_THROW(ExceptionClass, ...) throw ExceptionClass(__FILE__, __LINE__, __VA_ARGS__)
