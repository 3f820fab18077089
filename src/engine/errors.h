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
