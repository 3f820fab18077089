-- ffi.cdef and the C type model: layouts as the C compiler makes them, type names, constants,
-- parameterised types, and clear errors for declarations the parser refuses.
local check = require("check")
local ffi = require("ffi")

ffi.cdef[[
/* comments, preprocessor lines and attributes that do not change layouts are skipped */
#define IGNORED 1
typedef struct cdef_pair { char c; double d; } cdef_pair;
typedef union { int i; unsigned char bytes[4]; } cdef_word;
struct cdef_node { int value; struct cdef_node *next; };
enum cdef_color { RED, GREEN = 5, BLUE, MASK = 1 << 4 | 3 };
typedef int cdef_matrix[2][3];
typedef int (*cdef_binop)(int, int);
typedef struct { short s; struct { int a, b; }; union { float f; int bits; }; } cdef_anon;
struct __attribute__((packed)) cdef_packed { char c; int i; };
struct cdef_aligned { char c; int i __attribute__((aligned(8))); };
struct cdef_flex { int n; int items[]; };
static const int CDEF_SIZE = sizeof(struct cdef_node) * 2;
int cdef_declared(const char *restrict s, ...) __attribute__((nonnull(1)));
]]

-- Sizes, alignments and offsets.
for _, case in ipairs({
    {"char", 1, 1}, {"short", 2, 2}, {"int", 4, 4}, {"long", 8, 8}, {"long long", 8, 8},
    {"float", 4, 4}, {"double", 8, 8}, {"bool", 1, 1}, {"void *", 8, 8}, {"int64_t", 8, 8},
    {"uint16_t", 2, 2}, {"size_t", 8, 8}, {"cdef_pair", 16, 8}, {"cdef_word", 4, 4},
    {"struct cdef_node", 16, 8}, {"enum cdef_color", 4, 4}, {"cdef_matrix", 24, 4},
    {"int[3][5]", 60, 4}, {"cdef_binop", 8, 8}, {"cdef_anon", 16, 4},
    {"struct cdef_packed", 5, 1}, {"struct cdef_aligned", 16, 8}, {"struct cdef_flex", 4, 4},
}) do
    check.equal(ffi.sizeof(case[1]), case[2], "sizeof " .. case[1])
    check.equal(ffi.alignof(case[1]), case[3], "alignof " .. case[1])
end
check.equal(ffi.offsetof("cdef_pair", "d"), 8, "offsetof after padding")
check.equal(ffi.offsetof("cdef_anon", "b"), 8, "offsetof into an anonymous struct")
check.equal(ffi.offsetof("cdef_anon", "bits"), 12, "offsetof into an anonymous union")
check.equal(ffi.offsetof("struct cdef_packed", "i"), 1, "packed member")
check.equal(ffi.offsetof("struct cdef_aligned", "i"), 8, "aligned member")
check.equal(ffi.offsetof("cdef_pair", "nothing"), nil, "offsetof an unknown member")
check.equal(ffi.sizeof("struct cdef_undeclared"), nil, "an incomplete struct has no size")
check.equal(ffi.sizeof("int[?]", 10), 40, "sizeof a VLA with its count")

-- Constants reach scripts through ffi.C.
check.list({ffi.C.RED, ffi.C.GREEN, ffi.C.BLUE, ffi.C.MASK}, {0, 5, 6, 19}, "enum values")
check.equal(ffi.C.CDEF_SIZE, 32, "static const with sizeof")

-- Type names as C writes them; equal types are one ctype.
for _, case in ipairs({
    {"int", "int"}, {"const char *", "const char *"}, {"char *const", "char *const"},
    {"int (*)(int, int)", "int (*)(int, int)"}, {"cdef_binop", "int (*)(int, int)"},
    {"int (*)[4]", "int (*)[4]"}, {"int *[4]", "int *[4]"}, {"void (*)(void)", "void (*)(void)"},
    {"cdef_pair *", "struct cdef_pair *"}, {"uint8_t", "unsigned char"},
    {"int[?]", "int [?]"}, {"enum cdef_color", "enum cdef_color"},
}) do
    check.equal(tostring(ffi.typeof(case[1])), "ctype<" .. case[2] .. ">", case[1])
end
check.truthy(ffi.typeof("int *") == ffi.typeof("int*"), "one ctype per type")
check.truthy(ffi.typeof("int *") ~= ffi.typeof("long *"), "different types differ")

-- Parameterised types: "$" takes a ctype, a name or a number.
local pair = ffi.typeof("cdef_pair")
check.equal(tostring(ffi.typeof("$ *", pair)), "ctype<struct cdef_pair *>", "a ctype parameter")
check.equal(ffi.sizeof(ffi.typeof("$[$]", pair, 3)), 48, "a number parameter")
ffi.cdef("typedef struct { $ first; int $; } cdef_param;", pair, "count")
check.equal(ffi.offsetof("cdef_param", "count"), 16, "a name parameter")

-- A forward-declared struct completes later and keeps its identity.
ffi.cdef("struct cdef_later; typedef struct cdef_later *cdef_later_ptr;")
local before = ffi.typeof("cdef_later_ptr")
ffi.cdef("struct cdef_later { int a; };")
check.truthy(before == ffi.typeof("struct cdef_later *"), "same pointer type after completion")
check.equal(ffi.sizeof("struct cdef_later"), 4, "completed")

-- Declaring the same thing again is fine; declaring it differently is not.
ffi.cdef("typedef struct cdef_pair cdef_pair; int cdef_declared(const char *, ...);")

-- Malformed or unsupported declarations raise, naming the problem; the VM lives on.
for _, case in ipairs({
    {"int", "identifier expected"},
    {"struct { int a; ", "'}' expected"},
    {"typedef int cdef_pair;", "attempt to redefine 'cdef_pair'"},
    {"struct cdef_node { int x; };", "attempt to redefine 'struct cdef_node'"},
    {"struct cdef_bits { int a : 3; };", "bit fields are not supported"},
    {"long double cdef_ld;", "'long double' is not supported"},
    {"int cdef_bad[-1];", "negative array size"},
    {"int cdef_huge[0x7fffffff][16];", "size of 'int [16]' with 2147483647 elements overflows"},
    {"struct cdef_inc { struct cdef_undeclared x; };", "incomplete type"},
    {"int cdef_vla[?];", "'[?]' is only allowed"},
    {"enum { CDEF_E = 1 / 0 };", "division by zero"},
    {"enum { CDEF_F = CDEF_UNKNOWN };", "undeclared identifier 'CDEF_UNKNOWN'"},
    {"unsigned signed x;", "invalid combination of type specifiers"},
    {"int f(void) { return 0; }", "function definitions are not supported"},
    {"int x @ 3;", "unexpected character '@'"},
    {"/* never closed", "unfinished comment"},
    {"typedef struct { int a; } $;", "missing parameter for '$'"},
    {"int cdef_fn(void, int);", "parameter of type 'void'"},
    {"struct cdef_dup { int a; int a; };", "duplicate member 'a'"},
}) do
    check.raises(case[2], ffi.cdef, case[1])
end
check.raises("declaration specifier expected", ffi.typeof, "nothing_like_a_type")
check.raises("unexpected identifier", ffi.typeof, "int x")
check.raises("C type expected", ffi.new, 42)

-- Garbage never crashes the parser.
local seed = 12345
local function random(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
end
local pieces = {"struct", "union", "enum", "typedef", "int", "*", "(", ")", "[", "]", "{", "}",
                ";", ",", "x", "y", "cdef_pair", "const", "...", "?", "=", "1", "$", "unsigned",
                "__attribute__", "((", "))", ":", "sizeof", "-", "<<", "0x7fffffff"}
for _ = 1, 2000 do
    local parts = {}
    for i = 1, 1 + random(12) do
        parts[i] = pieces[1 + random(#pieces)]
    end
    local text = table.concat(parts, " ")
    pcall(ffi.cdef, text)
    pcall(ffi.typeof, text)
end
check.equal(ffi.sizeof("cdef_pair"), 16, "still working after the garbage")
