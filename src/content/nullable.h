#pragma once
// Nullable<T>: a text or list member that is null until it is given a value, as the records'
// JSON form (null) and the scripts (nil) see it. C++ code uses it as the T it derives from, so a
// null member reads there as an empty T.
//
// A member is null while it has never been given a value and holds nothing: constructing or
// assigning it from a T (or anything a T is made from) gives it a value, even an empty one, and
// so does adding to it through T's own members. SetNull makes it null again; copies keep it.

#include <concepts>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

template <class T>
class Nullable : public T {
public:
    Nullable() = default;
    template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Nullable> && std::constructible_from<T, U&&>)
        Nullable(U&& value)
        : T(std::forward<U>(value)), m_null(false) {}
    Nullable(std::initializer_list<typename T::value_type> values) : T(values), m_null(false) {}

    template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Nullable> &&
             std::assignable_from<T&, U&&>) Nullable&
    operator=(U&& value) {
        static_cast<T&>(*this) = std::forward<U>(value);
        m_null = false;
        return *this;
    }
    Nullable& operator=(std::initializer_list<typename T::value_type> values) {
        static_cast<T&>(*this) = values;
        m_null = false;
        return *this;
    }

    // A text is a path too, as the std::string it is (the library takes only exact strings).
    operator std::filesystem::path() const requires std::same_as<T, std::string> {
        return std::filesystem::path(static_cast<const T&>(*this));
    }

    bool IsNull() const { return m_null && this->empty(); }
    void SetNull() {
        this->clear();
        m_null = true;
    }

private:
    bool m_null = true;
};
