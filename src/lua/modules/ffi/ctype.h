#pragma once
// The C type model of the ffi module: one node per distinct C type, owned by a TypeTable that
// also holds the declared typedefs, tags and symbols. Derived types (pointers, arrays, const
// variants, function types) are made once, so two equal types are the same node.

#include <ffi.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lua::ffi {

// Malformed declarations and impossible types; turned into Lua errors at the module's surface.
class CError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Kind : std::uint8_t { Void, Bool, Int, Float, Enum, Pointer, Array, Record, Function };

inline constexpr std::int64_t kUnsized = -1;  // "T[]": element count unknown
inline constexpr std::int64_t kVla = -2;      // "T[?]": element count given at creation
inline constexpr std::size_t kMaxSize = 0x7fffffff;
// How deeply types and declarations may nest: pointers, arrays, functions and struct members
// that contain one another, parentheses in declarators and constant expressions. Walks over a
// type recurse, so this bounds their stack use.
inline constexpr int kMaxDepth = 200;
inline constexpr int kNoMetatable = -2;  // LUA_NOREF

struct CType;

struct Field {
    std::string name;  // empty for an anonymous struct or union member
    const CType* type;
    std::size_t offset;
};

// The libffi call interface of a function type, prepared on first use.
struct FuncInfo {
    ffi_cif cif;
    std::vector<ffi_type*> args;
};

struct CType {
    Kind kind = Kind::Void;
    bool isConst = false;
    bool isUnsigned = false;
    bool isUnion = false;
    bool complete = true;
    bool vararg = false;
    std::size_t size = 0;
    std::size_t align = 1;
    std::string name;               // a primitive's name, or the tag of a struct, union or enum
    const CType* target = nullptr;  // pointee, element or return type
    std::int64_t count = 0;         // array element count, kUnsized or kVla
    int depth = 0;                  // 1 + the deepest type this one is made of
    std::vector<Field> fields;      // record members in declaration order
    std::vector<const CType*> params;
    const CType* unqual = this;  // the same type without const

    mutable const CType* pointerTo = nullptr;
    mutable const CType* constOf = nullptr;
    mutable std::map<std::int64_t, const CType*> arrays;
    mutable std::unique_ptr<FuncInfo> call;
    mutable int metatable = kNoMetatable;  // registry reference of a struct's metatype

    bool IsInteger() const { return kind == Kind::Int || kind == Kind::Enum || kind == Kind::Bool; }
    bool IsNumber() const { return IsInteger() || kind == Kind::Float; }
    bool IsScalar() const { return IsNumber() || kind == Kind::Pointer; }
    bool IsAggregate() const { return kind == Kind::Array || kind == Kind::Record; }
    bool Is64() const { return (kind == Kind::Int) && size == 8; }
};

struct Symbol {
    enum class Kind { Function, Variable, Constant } kind;
    const CType* type;
    std::int64_t value = 0;
    std::string asmName;  // the linker name, when declared with asm("...")
};

class TypeTable {
public:
    TypeTable();
    TypeTable(const TypeTable&) = delete;
    TypeTable& operator=(const TypeTable&) = delete;

    // A primitive by its C name ("int", "unsigned long", "double", "void", "bool").
    const CType* Prim(std::string_view name) const;
    const CType* Int64() const { return m_int64; }
    const CType* UInt64() const { return m_uint64; }
    const CType* Int32() const { return m_int32; }
    const CType* Double() const { return m_double; }
    const CType* VoidPtr() const { return m_voidPtr; }
    const CType* ConstCharPtr() const { return m_constCharPtr; }

    const CType* PointerTo(const CType* t);
    const CType* Const(const CType* t);
    const CType* ArrayOf(const CType* element, std::int64_t count);
    const CType* FunctionOf(const CType* result, const std::vector<const CType*>& params,
                            bool vararg);
    CType* NewRecord(bool isUnion, std::string tag);
    CType* NewEnum(std::string tag);

    std::unordered_map<std::string, const CType*> typedefs;
    std::unordered_map<std::string, CType*> tags;  // struct, union and enum tags share one space
    std::unordered_map<std::string, Symbol> symbols;
    std::unordered_map<std::string, const CType*> parsed;  // type texts already parsed

private:
    CType* Make(Kind kind, std::size_t size, std::size_t align, std::string name);

    std::vector<std::unique_ptr<CType>> m_types;
    std::unordered_map<std::string, const CType*> m_prims;
    std::map<std::vector<const void*>, const CType*> m_functions;
    const CType* m_int64 = nullptr;
    const CType* m_uint64 = nullptr;
    const CType* m_int32 = nullptr;
    const CType* m_double = nullptr;
    const CType* m_voidPtr = nullptr;
    const CType* m_constCharPtr = nullptr;
};

// Size arithmetic that fails (false) when the result passes kMaxSize or wraps.
bool AddSize(std::size_t a, std::size_t b, std::size_t* out);
bool MulSize(std::size_t a, std::uint64_t n, std::size_t* out);
bool AlignSize(std::size_t n, std::size_t align, std::size_t* out);

// The depth of a type whose deepest part has depth `deepest`; throws CError past kMaxDepth.
int DepthAbove(int deepest);

// Finds a member by name, also inside anonymous struct and union members.
bool FindField(const CType* record, std::string_view name, const CType** type, std::size_t* offset);

// The type as C writes it: "int *", "struct point [4]", "int (*)(int, int)".
std::string TypeName(const CType* t);

// The libffi type to pass or return t by value; nullptr when that is not supported.
ffi_type* FfiType(const CType* t);

// Pointer compatibility for implicit conversions: equal pointees up to const, or void.
bool PointeesCompatible(const CType* to, const CType* from);

}  // namespace lua::ffi
