#pragma once
// Arr: array operations in the manner of a scripting language's array library, over
// std::vector<T> of any element type. They keep no state; callable from any thread.
// Windows given as `start` and an optional `length` are clamped by Util::NormalizationPosition:
// a negative start counts from the end, a negative length stops that many before the end.
// "ref" operations take the caller's array by reference and replace it.
// A C++ array is never null; callbacks are, and a null one raises engine::ArgumentNullError
// naming it. The script face turns a nil array into the error its operation names.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "content/util.h"
#include "engine/errors.h"
#include "engine/value.h"

class Arr {
public:
    // Element equality of IndexOf when none is given.
    using DefaultEqual = std::equal_to<>;

    // All arrays concatenated in order.
    template <class T>
    static std::vector<T> Merge(const std::vector<std::vector<T>>& sources) {
        std::size_t total = 0;
        for (const auto& source : sources) {
            total += source.size();
        }
        std::vector<T> merged;
        merged.reserve(total);
        for (const auto& source : sources) {
            merged.insert(merged.end(), source.begin(), source.end());
        }
        return merged;
    }

    // `number` (raised to at least 1) elements: the first ones of a shuffled copy of `source`;
    // slots beyond `source`'s length hold T{}.
    template <class T>
    static std::vector<T> Rand(const std::vector<T>& source, int number) {
        std::vector<T> picked = Shuffle(source);
        picked.resize(static_cast<std::size_t>(std::max(number, 1)));
        return picked;
    }

    // A shuffled copy: for each position i, j is drawn from 0 .. size - 2 and the two swap
    // when they differ. Fewer than two elements come back as a copy (the draw range is empty).
    // The sequence for a given seed is not promised.
    template <class T>
    static std::vector<T> Shuffle(std::vector<T> source, std::optional<int> seed = std::nullopt) {
        if (source.size() < 2) {
            return source;
        }
        Util::Random random = Util::MakeRandom(seed);
        const int last = static_cast<int>(source.size()) - 1;
        for (int i = 0; i <= last; ++i) {
            const int j = random.Next(0, last);
            if (i != j) {
                std::swap(source[static_cast<std::size_t>(i)], source[static_cast<std::size_t>(j)]);
            }
        }
        return source;
    }

    // Removes the window from `source` and returns it; `source` becomes the elements before
    // the window, then `replSource`, then the elements after it.
    template <class T>
    static std::vector<T> Splice(std::vector<T>& source, int start, std::optional<int> length,
                                 const std::vector<T>& replSource = {}) {
        const auto [first, last] = Window(source, start, length);
        std::vector<T> removed(source.begin() + first, source.begin() + last);
        std::vector<T> spliced;
        spliced.reserve(source.size() - removed.size() + replSource.size());
        spliced.insert(spliced.end(), source.begin(), source.begin() + first);
        spliced.insert(spliced.end(), replSource.begin(), replSource.end());
        spliced.insert(spliced.end(), source.begin() + last, source.end());
        source = std::move(spliced);
        return removed;
    }

    // Consecutive pieces of `size` (raised to at least 1) elements, the last one shorter; an
    // empty source gives no pieces.
    template <class T>
    static std::vector<std::vector<T>> Chunk(const std::vector<T>& source, int size) {
        const auto step = static_cast<std::size_t>(std::max(size, 1));
        std::vector<std::vector<T>> pieces;
        for (std::size_t at = 0; at < source.size(); at += step) {
            const std::size_t end = std::min(at + step, source.size());
            pieces.emplace_back(source.begin() + at, source.begin() + end);
        }
        return pieces;
    }

    // max(start, size of source) + length elements: `source`'s first `start` elements (T{} where
    // it has fewer), `length` copies of `value` from `start` on, then the rest of `source`.
    // start < 0 or length <= 0 raises engine::ArgumentOutOfRangeError naming it.
    template <class T>
    static std::vector<T> Fill(int start, int length, const T& value,
                               const std::vector<T>& source = {}) {
        if (start < 0) {
            throw engine::ArgumentOutOfRangeError("start");
        }
        if (length <= 0) {
            throw engine::ArgumentOutOfRangeError("length");
        }
        const auto at = static_cast<std::size_t>(start);
        const std::size_t head = std::min(at, source.size());
        std::vector<T> filled(source.begin(), source.begin() + head);
        filled.resize(at);
        filled.insert(filled.end(), static_cast<std::size_t>(length), value);
        filled.insert(filled.end(), source.begin() + head, source.end());
        return filled;
    }

    // The elements for which `predicate` holds, in order.
    template <class T>
    static std::vector<T> Filter(
        const std::vector<T>& source,
        const std::type_identity_t<std::function<bool(const T&)>>& predicate) {
        NeedCallback(predicate, "predicate");
        std::vector<T> kept;
        for (const auto& element : source) {
            if (predicate(element)) {
                kept.push_back(element);
            }
        }
        return kept;
    }

    // Each element replaced by callback(element).
    template <class T>
    static std::vector<T> Map(const std::vector<T>& source,
                              const std::type_identity_t<std::function<T(const T&)>>& callback) {
        NeedCallback(callback, "callback");
        std::vector<T> mapped;
        mapped.reserve(source.size());
        for (const auto& element : source) {
            mapped.push_back(callback(element));
        }
        return mapped;
    }

    // Folds from `initial`: each step's carry is the text the callback returned for (carry,
    // element), or null. The final carry's text (Value::ToString), or nullopt when it is null.
    template <class T>
    static std::optional<std::string> Reduce(
        const std::vector<T>& source,
        const std::type_identity_t<
            std::function<std::optional<std::string>(const engine::Value&, const T&)>>& callback,
        engine::Value initial) {
        NeedCallback(callback, "callback");
        engine::Value carry = std::move(initial);
        for (const auto& element : source) {
            std::optional<std::string> text = callback(carry, element);
            carry = text ? engine::Value(std::move(*text)) : engine::Value();
        }
        if (carry.IsNull()) {
            return std::nullopt;
        }
        return carry.ToString();
    }

    // Removes and returns the last element; an empty array raises engine::InvalidOperationError.
    template <class T>
    static T Pop(std::vector<T>& source) {
        if (source.empty()) {
            EmptyArray("Pop");
        }
        T last = std::move(source.back());
        source.pop_back();
        return last;
    }

    // Appends `elements`; the new length.
    template <class T>
    static int Push(std::vector<T>& source, const std::vector<T>& elements) {
        source.insert(source.end(), elements.begin(), elements.end());
        return static_cast<int>(source.size());
    }

    // A copy of the window.
    template <class T>
    static std::vector<T> Slice(const std::vector<T>& source, int start,
                                std::optional<int> length = std::nullopt) {
        const auto [first, last] = Window(source, start, length);
        return std::vector<T>(source.begin() + first, source.begin() + last);
    }

    // Removes and returns the first element; an empty array raises
    // engine::InvalidOperationError.
    template <class T>
    static T Shift(std::vector<T>& source) {
        if (source.empty()) {
            EmptyArray("Shift");
        }
        T first = std::move(source.front());
        source.erase(source.begin());
        return first;
    }

    // Prepends `elements`; the new length.
    template <class T>
    static int Unshift(std::vector<T>& source, const std::vector<T>& elements) {
        source.insert(source.begin(), elements.begin(), elements.end());
        return static_cast<int>(source.size());
    }

    // The window, reversed (only the window is returned).
    template <class T>
    static std::vector<T> Reverse(const std::vector<T>& source, int start,
                                  std::optional<int> length = std::nullopt) {
        std::vector<T> window = Slice(source, start, length);
        std::reverse(window.begin(), window.end());
        return window;
    }

    // The first position at which the whole of `match` occurs in `source`, or -1 (also when
    // either is empty).
    template <class T, class Equal = DefaultEqual>
    static int IndexOf(const std::vector<T>& source, const std::vector<T>& match,
                       Equal equal = {}) {
        if (source.empty() || match.empty()) {
            return -1;
        }
        const auto found =
            std::search(source.begin(), source.end(), match.begin(), match.end(), equal);
        return found == source.end() ? -1 : static_cast<int>(found - source.begin());
    }

private:
    // The normalised window [first, last) of `source`.
    template <class T>
    static std::pair<std::ptrdiff_t, std::ptrdiff_t> Window(const std::vector<T>& source, int start,
                                                            std::optional<int> length) {
        Util::NormalizationPosition(static_cast<int>(source.size()), start, length);
        return {start, start + *length};
    }

    template <class F>
    static void NeedCallback(const F& callback, const char* name) {
        if (!callback) {
            throw engine::ArgumentNullError(name);
        }
    }

    // Raised by the operations that take an element out of an empty array.
    [[noreturn]] static void EmptyArray(const char* operation) {
        throw engine::InvalidOperationError(std::string("Arr.") + operation +
                                            ": the array is empty");
    }
};
