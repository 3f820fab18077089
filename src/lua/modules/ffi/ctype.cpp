/*
 * Builds and owns the C types of the ffi module, and answers questions about them: size
 * arithmetic, field lookup, spelling, libffi mapping and pointer compatibility. Pointer, const,
 * array and function types are built once and cached, on the type they derive from or in the
 * function map, so equal derived types share one object and can be compared by address. Records
 * and enums are made fresh on each call. Size and depth limits are checked before a derived type
 * is created, so a thrown CError leaves no half-built entry behind.
 */
#include "lua/modules/ffi/ctype.h"

#include <algorithm>
#include <utility>

namespace lua::ffi {

// The order matters: primitives are registered first because the typedefs look up their base with
// at(), which throws for a missing name, and the types cached in members at the end are found
// through the same map.
TypeTable::TypeTable() {
    struct PrimSpec {
        const char* name;
        Kind kind;
        std::size_t size;
        bool isUnsigned;
    };
    static constexpr PrimSpec kPrims[] = {
        {"void", Kind::Void, 0, false},
        {"bool", Kind::Bool, 1, true},
        {"char", Kind::Int, 1, false},
        {"signed char", Kind::Int, 1, false},
        {"unsigned char", Kind::Int, 1, true},
        {"short", Kind::Int, 2, false},
        {"unsigned short", Kind::Int, 2, true},
        {"int", Kind::Int, 4, false},
        {"unsigned int", Kind::Int, 4, true},
        {"long", Kind::Int, sizeof(long), false},
        {"unsigned long", Kind::Int, sizeof(long), true},
        {"long long", Kind::Int, 8, false},
        {"unsigned long long", Kind::Int, 8, true},
        {"float", Kind::Float, 4, false},
        {"double", Kind::Float, 8, false},
    };
    for (const PrimSpec& p : kPrims) {
        // A void of size 0 still gets alignment 1, since AlignSize refuses an alignment of 0.
        CType* t = Make(p.kind, p.size, p.size == 0 ? 1 : p.size, p.name);
        t->isUnsigned = p.isUnsigned;
        t->complete = p.kind != Kind::Void;
        m_prims[p.name] = t;
    }
    static_assert(sizeof(long) == 8, "the fixed-size typedefs below assume LP64");
    static constexpr std::pair<const char*, const char*> kTypedefs[] = {
        {"int8_t", "signed char"}, {"uint8_t", "unsigned char"},
        {"int16_t", "short"},      {"uint16_t", "unsigned short"},
        {"int32_t", "int"},        {"uint32_t", "unsigned int"},
        {"int64_t", "long"},       {"uint64_t", "unsigned long"},
        {"intptr_t", "long"},      {"uintptr_t", "unsigned long"},
        {"ptrdiff_t", "long"},     {"size_t", "unsigned long"},
        {"ssize_t", "long"},       {"off_t", "long"},
        {"time_t", "long"},        {"wchar_t", "int"},
        {"_Bool", "bool"},
    };
    for (const auto& [name, base] : kTypedefs) {
        typedefs[name] = m_prims.at(base);
    }
    m_int64 = Prim("long");
    m_uint64 = Prim("unsigned long");
    m_int32 = Prim("int");
    m_double = Prim("double");
    m_voidPtr = PointerTo(Prim("void"));
    m_constCharPtr = PointerTo(Const(Prim("char")));
}

// Matches one exact spelling, such as "unsigned int", and gives nullptr for anything else,
// including typedef names.
const CType* TypeTable::Prim(std::string_view name) const {
    auto it = m_prims.find(std::string(name));
    return it == m_prims.end() ? nullptr : it->second;
}

// Each type is a separate heap object owned by m_types, so the returned pointer stays valid as the
// list grows and dies with the table. A new type is its own unqualified form until Const redirects
// it.
CType* TypeTable::Make(Kind kind, std::size_t size, std::size_t align, std::string name) {
    auto t = std::make_unique<CType>();
    t->kind = kind;
    t->size = size;
    t->align = align;
    t->name = std::move(name);
    t->unqual = t.get();
    m_types.push_back(std::move(t));
    return m_types.back().get();
}

const CType* TypeTable::PointerTo(const CType* t) {
    if (t->pointerTo == nullptr) {
        // Computed before Make because it can throw, and the table must not gain a type that is
        // then unused.
        const int depth = DepthAbove(t->depth);
        CType* p = Make(Kind::Pointer, sizeof(void*), alignof(void*), "");
        p->target = t;
        p->depth = depth;
        t->pointerTo = p;
    }
    return t->pointerTo;
}

const CType* TypeTable::Const(const CType* t) {
    // Aggregates and functions carry no qualifier of their own: an array's elements do.
    if (t->isConst || t->IsAggregate() || t->kind == Kind::Function || t->kind == Kind::Void) {
        return t;
    }
    // The copy shares the target and depth of its original. As const input has already returned,
    // unqual leads to the plain type in a single step.
    if (t->constOf == nullptr) {
        CType* c = Make(t->kind, t->size, t->align, t->name);
        c->isUnsigned = t->isUnsigned;
        c->target = t->target;
        c->isConst = true;
        c->depth = t->depth;
        c->unqual = t;
        t->constOf = c;
    }
    return t->constOf;
}

// Arrays are cached per element and count. For int[3][4] the inner int[4] is made first with 16
// bytes, then three of those give 48. A negative count marks an array of open length: its size
// stays 0 and it is incomplete, so the check below rejects it as the element of another array.
const CType* TypeTable::ArrayOf(const CType* element, std::int64_t count) {
    if (element->kind == Kind::Function || element->kind == Kind::Void || !element->complete) {
        throw CError("array of incomplete type '" + TypeName(element) + "'");
    }
    auto it = element->arrays.find(count);
    if (it != element->arrays.end()) {
        return it->second;
    }
    std::size_t size = 0;
    if (count >= 0 && !MulSize(element->size, static_cast<std::uint64_t>(count), &size)) {
        throw CError("size of '" + TypeName(element) + "' with " + std::to_string(count) +
                     " elements overflows");
    }
    const int depth = DepthAbove(element->depth);
    CType* a = Make(Kind::Array, size, element->align, "");
    a->target = element;
    a->count = count;
    a->depth = depth;
    a->complete = count >= 0;
    element->arrays[count] = a;
    return a;
}

const CType* TypeTable::FunctionOf(const CType* result, const std::vector<const CType*>& params,
                                   bool vararg) {
    if (result->kind == Kind::Array || result->kind == Kind::Function) {
        throw CError("function returning '" + TypeName(result) + "'");
    }
    // The second slot separates f(int) from f(int, ...): it holds the table's own address for a
    // variadic function and null otherwise. Its fixed position keeps it from being confused with a
    // parameter.
    std::vector<const void*> key{result, vararg ? this : nullptr};
    key.insert(key.end(), params.begin(), params.end());
    auto it = m_functions.find(key);
    if (it != m_functions.end()) {
        return it->second;
    }
    // The nesting depth follows the deepest of the result and the parameters, because code that
    // walks the type descends into both.
    int deepest = result->depth;
    for (const CType* p : params) {
        deepest = std::max(deepest, p->depth);
    }
    const int depth = DepthAbove(deepest);
    CType* f = Make(Kind::Function, 0, 1, "");
    f->target = result;
    f->depth = depth;
    f->params = params;
    f->vararg = vararg;
    f->complete = false;
    m_functions.emplace(std::move(key), f);
    return f;
}

// Starts incomplete with size 0, so ArrayOf refuses it until the caller has filled in the layout
// and set complete. Two calls with the same tag give two different types; reusing a tag is up to
// the caller.
CType* TypeTable::NewRecord(bool isUnion, std::string tag) {
    CType* r = Make(Kind::Record, 0, 1, std::move(tag));
    r->isUnion = isUnion;
    r->complete = false;
    return r;
}

CType* TypeTable::NewEnum(std::string tag) {
    CType* e = Make(Kind::Enum, 4, 4, std::move(tag));
    return e;
}

// Fails on wraparound as well as above kMaxSize. The output is written even then, so it is
// meaningful only after true.
bool AddSize(std::size_t a, std::size_t b, std::size_t* out) {
    return !__builtin_add_overflow(a, b, out) && *out <= kMaxSize;
}

bool MulSize(std::size_t a, std::uint64_t n, std::size_t* out) {
    return !__builtin_mul_overflow(a, n, out) && *out <= kMaxSize;
}

// Rounds up to a multiple of the alignment: 10 with alignment 8 becomes 17, then 17 / 8 * 8 = 16.
// On failure the output is left untouched.
bool AlignSize(std::size_t n, std::size_t align, std::size_t* out) {
    std::size_t padded = 0;
    if (align == 0 || !AddSize(n, align - 1, &padded)) {
        return false;
    }
    *out = padded / align * align;
    return true;
}

// Bounds the recursion of Declare and PointeesCompatible along chains of derived types.
int DepthAbove(int deepest) {
    if (deepest >= kMaxDepth) {
        throw CError("C type nested too deeply (more than " + std::to_string(kMaxDepth) +
                     " levels)");
    }
    return deepest + 1;
}

// Searches in declaration order, descending into unnamed members as if their fields belonged to
// the outer record. Both outputs stay untouched when nothing matches.
bool FindField(const CType* record, std::string_view name, const CType** type,
               std::size_t* offset) {
    for (const Field& f : record->fields) {
        if (f.name.empty()) {
            std::size_t inner = 0;
            // Offsets add up on the way out: a field at 4 inside an unnamed member at 8 is
            // reported at 12.
            if (FindField(f.type, name, type, &inner)) {
                *offset = f.offset + inner;
                return true;
            }
        } else if (f.name == name) {
            *type = f.type;
            *offset = f.offset;
            return true;
        }
    }
    return false;
}

namespace {

// Writes the type around `inner`, the part of the declarator already written.
std::string Declare(const CType* t, std::string inner) {
    // Used where the base name is written; a const pointer puts its qualifier after the star
    // instead, as in "char *const".
    const std::string cv = t->isConst ? "const " : "";
    switch (t->kind) {
        case Kind::Pointer: {
            std::string star = "*" + (t->isConst ? std::string("const") : std::string()) +
                               (t->isConst && !inner.empty() ? " " : "") + inner;
            // Array and function suffixes bind tighter than the star, so it needs parentheses. A
            // pointer to int[3] turns "*" into "(*)", then "(*)[3]", and finally "int (*)[3]";
            // without them it would read as an array of pointers.
            const Kind k = t->target->kind;
            if (k == Kind::Array || k == Kind::Function) {
                star = "(" + star + ")";
            }
            return Declare(t->target, std::move(star));
        }
        case Kind::Array: {
            std::string dims = t->count == kUnsized ? "[]"
                               : t->count == kVla   ? "[?]"
                                                    : "[" + std::to_string(t->count) + "]";
            // The outer dimension is appended before recursing into the element, which yields C's
            // order: "[3]" and then "[3][4]".
            return Declare(t->target, inner + dims);
        }
        case Kind::Function: {
            std::string list;
            for (std::size_t i = 0; i < t->params.size(); ++i) {
                list += (i ? ", " : "") + TypeName(t->params[i]);
            }
            if (t->vararg) {
                list += t->params.empty() ? "..." : ", ...";
            } else if (t->params.empty()) {
                // An empty list is spelled "(void)", the C form of a prototype without parameters.
                list = "void";
            }
            return Declare(t->target, inner + "(" + list + ")");
        }
        case Kind::Record:
        case Kind::Enum: {
            std::string base = std::string(t->kind == Kind::Enum ? "enum"
                                           : t->isUnion          ? "union"
                                                                 : "struct") +
                               " " + (t->name.empty() ? "<anonymous>" : t->name);
            return cv + base + (inner.empty() ? "" : " " + inner);
        }
        default:
            return cv + t->name + (inner.empty() ? "" : " " + inner);
    }
}

}  // namespace

std::string TypeName(const CType* t) {
    return Declare(t, "");
}

// Returns nullptr for records and arrays, which have no fixed libffi descriptor here, so callers
// must check. Functions are passed as pointers.
ffi_type* FfiType(const CType* t) {
    t = t->unqual;
    switch (t->kind) {
        case Kind::Void:
            return &ffi_type_void;
        case Kind::Bool:
            return &ffi_type_uint8;
        case Kind::Enum:
            return t->isUnsigned ? &ffi_type_uint32 : &ffi_type_sint32;
        case Kind::Int:
            switch (t->size) {
                case 1:
                    return t->isUnsigned ? &ffi_type_uint8 : &ffi_type_sint8;
                case 2:
                    return t->isUnsigned ? &ffi_type_uint16 : &ffi_type_sint16;
                case 4:
                    return t->isUnsigned ? &ffi_type_uint32 : &ffi_type_sint32;
                default:
                    return t->isUnsigned ? &ffi_type_uint64 : &ffi_type_sint64;
            }
        case Kind::Float:
            return t->size == 4 ? &ffi_type_float : &ffi_type_double;
        case Kind::Pointer:
        case Kind::Function:
            return &ffi_type_pointer;
        default:
            return nullptr;
    }
}

// Takes the pointed-to types, not the pointers themselves, and ignores const at each level it
// compares. The leniency for void and byte types applies to the outermost pointees: int * and void
// * mix, but int ** and void ** do not.
bool PointeesCompatible(const CType* to, const CType* from) {
    to = to->unqual;
    from = from->unqual;
    if (to == from || to->kind == Kind::Void || from->kind == Kind::Void) {
        return true;
    }
    // Byte types mix freely: strings and buffers flow through all of them.
    if (to->kind == Kind::Int && from->kind == Kind::Int && to->size == 1 && from->size == 1) {
        return true;
    }
    if (to->kind == Kind::Pointer && from->kind == Kind::Pointer) {
        const CType* a = to->target->unqual;
        const CType* b = from->target->unqual;
        // Recurses while both sides are still pointers; the chains must end in the same
        // unqualified type.
        return a == b ||
               (a->kind == Kind::Pointer && b->kind == Kind::Pointer && PointeesCompatible(a, b));
    }
    return false;
}

}  // namespace lua::ffi
