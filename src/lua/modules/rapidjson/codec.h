#pragma once
// The JSON codec behind the "rapidjson" module: Lua values to JSON text and back.
//
// Lua to JSON: integers stay integers ("1"), floats stay floats ("1.0"); NaN and infinities
// cannot be encoded. A table whose keys are exactly 1..n (n > 0) is an array; any other table
// is an object whose string keys are kept, whose number keys become their text and whose other
// keys cannot be encoded. The meta field __jsontype ("array" or "object", as set by
// rapidjson.array() and rapidjson.object()) overrides the detection: a marked array holds the
// elements 1..#t and nothing else. An empty unmarked table is an object unless the option
// empty_table_as_array is set. Strings must be valid UTF-8.
//
// JSON to Lua: integers that fit in 64 bits become Lua integers, every other number a float;
// null becomes rapidjson.null; objects and arrays become tables marked with their kind, so an
// empty array is still an array when encoded again. Strings must be valid UTF-8.
//
// Both directions refuse nesting deeper than MaxDepth, which also stops reference cycles.

#include <lua.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lua::rapidjson_module {

inline constexpr int MaxDepth = 1000;

// The module functions share these upvalues: the metatables that mark objects and arrays.
inline constexpr int ObjectMetaUpvalue = 1;
inline constexpr int ArrayMetaUpvalue = 2;

struct EncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyTableAsArray = false;
};

// A value that cannot be encoded. what() names the problem and where in the value it is.
class EncodeError : public std::runtime_error {
public:
    explicit EncodeError(const std::string& problem)
        : std::runtime_error(problem), m_problem(problem) {}

    // Adds the enclosing key or index in front of the path, innermost first.
    void AddKey(std::string_view key);
    void AddIndex(lua_Integer index);

    const char* what() const noexcept override {
        return m_message.empty() ? m_problem.c_str() : m_message.c_str();
    }

private:
    void Add(std::string segment);

    std::string m_problem;
    std::string m_path;
    std::string m_message;
    bool m_cut = false;
};

// rapidjson.null: a function, so that it can sit in tables where nil cannot.
int Null(lua_State* L);
bool IsNull(lua_State* L, int index);

// Encodes the value at `index` and pushes the text. Called from a module function (it uses
// the shared upvalues). Throws EncodeError.
void Encode(lua_State* L, int index, const EncodeOptions& options);

// Decodes `size` bytes of `text` and pushes the value. On malformed
// input pushes nothing and returns false with `error` naming the problem and its position.
// Called from a module function (it uses the shared upvalues).
bool Decode(lua_State* L, const char* text, std::size_t size, std::string& error);

}  // namespace lua::rapidjson_module
