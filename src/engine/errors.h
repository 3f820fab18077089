#pragma once
// The error types of the runtime. Every error carries its message text; scripts see that text.

#include <stdexcept>
#include <string>

namespace engine {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArgumentError : public Error {
public:
    using Error::Error;
};

// A required argument was null (for texts and lists also: empty). The message names it:
// "Value cannot be null. (Parameter 'name')".
class ArgumentNullError : public ArgumentError {
public:
    ArgumentNullError() : ArgumentError(DEFAULT_MESSAGE) {}
    explicit ArgumentNullError(const std::string& paramName,
                               const std::string& message = DEFAULT_MESSAGE)
        : ArgumentError(message + " (Parameter '" + paramName + "')") {}

private:
    static constexpr const char* DEFAULT_MESSAGE = "Value cannot be null.";
};

// An argument lies outside the values its operation accepts. The message names it:
// "Specified argument was out of the range of valid values. (Parameter 'name')".
class ArgumentOutOfRangeError : public ArgumentError {
public:
    ArgumentOutOfRangeError() : ArgumentError(DEFAULT_MESSAGE) {}
    explicit ArgumentOutOfRangeError(const std::string& paramName,
                                     const std::string& message = DEFAULT_MESSAGE)
        : ArgumentError(message + " (Parameter '" + paramName + "')") {}

private:
    static constexpr const char* DEFAULT_MESSAGE =
        "Specified argument was out of the range of valid values.";
};

class InvalidOperationError : public Error {
public:
    using Error::Error;
};

class KeyNotFoundError : public Error {
public:
    using Error::Error;
};

class FormatError : public Error {
public:
    using Error::Error;
};

// A member was used through a handle whose engine object has been destroyed.
class ObjectDestroyedError : public InvalidOperationError {
public:
    using InvalidOperationError::InvalidOperationError;
};

}  // namespace engine
