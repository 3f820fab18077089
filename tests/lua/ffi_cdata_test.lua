-- cdata objects: creation and initializers, indexing, what is bounds-checked and what is not,
-- 64-bit integers kept exact, pointer arithmetic, conversions, metatypes and finalizers.
local check = require("check")
local ffi = require("ffi")

ffi.cdef[[
typedef struct { int x, y; } cd_point;
typedef struct { cd_point corner[2]; const int id; char name[8]; } cd_rect;
typedef union { uint32_t word; uint8_t bytes[4]; } cd_word;
enum cd_mode { CD_READ = 1, CD_WRITE = 2 };
typedef struct { enum cd_mode mode; bool on; double ratio; } cd_flags;
]]

-- Initializers: flat lists, tables (by position or by name), nested aggregates, repetition.
local p = ffi.new("cd_point", 3, 4)
check.list({p.x, p.y}, {3, 4}, "flat initializers")
local q = ffi.new("cd_point", {y = 9})
check.list({q.x, q.y}, {0, 9}, "table by name, the rest zero")
local r = ffi.new("cd_rect", {{{1, 2}, {x = 5, y = 6}}, 77, "box"})
check.list({r.corner[0].y, r.corner[1].x, r.id, ffi.string(r.name)}, {2, 5, 77, "box"},
           "nested table initializers")
local filled = ffi.new("int[4]", 7)
check.list({filled[0], filled[3]}, {7, 7}, "one initializer fills an array")
local partial = ffi.new("int[4]", 1, 2)
check.list({partial[1], partial[2]}, {2, 0}, "two leave the rest zero")
local zeroBased = ffi.new("int[3]", {[0] = 4, 5, 6})
check.list({zeroBased[0], zeroBased[2]}, {4, 6}, "a table with [0] is zero-based")
local vla = ffi.new("double[?]", 5, 2.5)
check.list({ffi.sizeof(vla), vla[0], vla[4]}, {40, 2.5, 0}, "a VLA does not repeat")
local copy = ffi.new("cd_point", p)
p.x = 100
check.equal(copy.x, 3, "a cdata initializer copies")
check.equal(ffi.typeof("cd_point")(1, 2).y, 2, "calling a ctype constructs")
check.raises("too many initializers", ffi.new, "int[2]", 1, 2, 3)
check.raises("too many initializers", ffi.new, "int[2]", {1, 2, 3})
check.raises("cannot convert 'string' to 'int'", ffi.new, "cd_point", "a")
check.raises("cannot create an object of incomplete type", ffi.new, "struct cd_nothing")
check.raises("negative number of elements", ffi.new, "int[?]", -1)

-- Scalars: enums by name, booleans, floats; union views share bytes.
local f = ffi.new("cd_flags", {mode = "CD_WRITE", on = true, ratio = 0.25})
check.list({f.mode, f.on, f.ratio}, {2, true, 0.25}, "enum, bool and double fields")
check.raises("is not a constant of 'enum cd_mode'", function() f.mode = "CD_NONE" end)
local w = ffi.new("cd_word", {word = 0x11223344})
check.equal(w.bytes[0], 0x44, "union members share their bytes")
ffi.cdef("union cd_empty { };")
check.raises("too many initializers for 'union cd_empty'", ffi.new, "union cd_empty", 1)
check.equal(ffi.sizeof(ffi.new("union cd_empty", {1})), 0, "an empty union ignores a table")
check.equal(tonumber(ffi.new("uint8_t", 300)), 44, "integers wrap like C")

-- Bounds: arrays of known size are checked; pointers are not (C's own rules).
local arr = ffi.new("int[3]", {10, 20, 30})
check.equal(arr[2], 30, "last element")
check.raises("index 3 out of range for 'int [3]'", function() return arr[3] end)
check.raises("index -1 out of range", function() arr[-1] = 0 end)
check.raises("array index must be an integer", function() return arr[1.5] end)
local ptr = ffi.cast("int *", arr)
check.equal((ptr + 1)[1], 30, "pointer indexing is unchecked arithmetic")
check.raises("attempt to index a NULL pointer", function() return ffi.new("int *")[0] end)
check.raises("has no member named 'z'", function() return p.z end)
check.raises("attempt to write to constant location", function() r.id = 1 end)
check.raises("attempt to write to constant location", function()
    ffi.cast("const int *", arr)[0] = 1
end)

-- References keep their owner alive and write through.
local corner = ffi.new("cd_rect").corner
collectgarbage()
corner[1].x = 8
check.equal(corner[1].x, 8, "a reference outlives its expression")
local rp = ffi.new("cd_point *", ffi.cast("cd_point *", r.corner))
rp[1].y = 66
check.equal(r.corner[1].y, 66, "pointer to struct members")
check.equal(rp.x, 1, "'->' through a pointer to struct")

-- 64-bit integers stay exact and sticky.
local big = ffi.new("int64_t", 9007199254740993)  -- 2^53 + 1
check.equal(tostring(big), "9007199254740993LL", "beyond a double's precision")
check.equal(tostring(big * 2 - 1), "18014398509481985LL", "arithmetic stays 64-bit")
check.equal(tostring(ffi.new("uint64_t", 0) - 1), "18446744073709551615ULL", "unsigned wraps")
check.equal(tostring(ffi.new("int64_t", -7) / 2), "-3LL", "division truncates")
check.equal(tostring(ffi.new("int64_t", 1) / 0), "-9223372036854775808LL", "x / 0")
check.equal(tostring(ffi.new("int64_t", 2) ^ 63), "-9223372036854775808LL", "power wraps")
check.equal(tostring(-ffi.new("uint64_t", 1)), "18446744073709551615ULL", "unary minus")
check.equal(tostring(ffi.new("int64_t", 1) << 40 | 5), "1099511627781LL", "bit operations")
check.equal(tostring(ffi.new("int64_t", 5) + ffi.new("uint64_t", 1)), "6ULL",
            "unsigned wins over signed")
check.truthy(ffi.new("int64_t", -1) < 0, "signed comparison")
check.truthy(ffi.new("uint64_t", -1) > 0, "unsigned comparison")
check.truthy(ffi.new("int64_t", 3) == ffi.new("uint8_t", 3), "equality across cdata numbers")
check.equal(tonumber(big), 9007199254740993, "tonumber keeps a signed 64-bit value exact")
check.equal(math.type(tonumber(ffi.new("int", 5))), "integer", "small integers")
check.equal(tonumber(ffi.new("uint64_t", -1)), 2.0 ^ 64, "huge unsigned becomes a float")
check.equal(tonumber("12"), 12, "tonumber of other values is unchanged")
check.equal(ffi.new("int", 5) + 1, 6, "small cdata numbers compute as Lua numbers")
check.equal(ffi.new("double", 1.5) * 2, 3.0, "float cdata too")
check.raises("attempt to perform arithmetic on 'cdata<struct", function() return p + 1 end)

-- Pointer arithmetic in elements; differences are ptrdiff_t.
local base = ffi.cast("cd_point *", ffi.new("cd_point[4]"))
local third = base + 2
check.equal(tostring(third - base), "2LL", "pointer difference in elements")
check.equal(tonumber(ffi.cast("intptr_t", third) - ffi.cast("intptr_t", base)), 16, "bytes")
check.truthy(third > base and base < third and third - 2 == base, "pointer comparisons")
check.truthy(ffi.cast("void *", 0) == ffi.new("int *"), "NULL equals NULL across types")
check.raises("size of C type 'void' is unknown", function() return ffi.new("void *") + 1 end)
check.raises("attempt to subtract", function() return base - ffi.new("int *") end)

-- Conversions: implicit ones check pointer types, casts do not.
local ok = ffi.new("const char *", "text")
check.equal(ffi.string(ok), "text", "a Lua string is a const char *")
check.raises("cannot convert 'cdata<int *>' to 'double *'", ffi.new, "double *", ptr)
check.truthy(ffi.cast("double *", ptr) == ptr, "a cast converts any pointer, same address")
check.raises("cannot convert 'number' to 'int *'", ffi.new, "int *", 1234)
check.equal(tonumber(ffi.cast("uintptr_t", ffi.cast("int *", 1234))), 1234, "ints and pointers")
check.equal(tonumber(ffi.cast("int8_t", 0x1ff)), -1, "a cast truncates")
check.equal(tonumber(ffi.cast("uint32_t", -1)), 4294967295, "to unsigned")
check.equal(tonumber(ffi.cast("int", 3.9)), 3, "a float cast truncates")
check.raises("invalid C type for cast", ffi.cast, "cd_point", 1)

-- Type tests.
check.truthy(ffi.istype("cd_point", p), "istype")
check.truthy(ffi.istype("cd_point", rp), "a pointer to the struct counts")
check.truthy(ffi.istype("const int *", ffi.new("int *")), "qualifiers are ignored")
check.equal(ffi.istype("int", 1), false, "Lua numbers are not cdata")
check.equal(ffi.istype("long", ffi.new("int")), false, "different integer types")

-- tostring forms.
check.equal(tostring(ffi.new("void *")), "cdata<void *>: NULL", "NULL pointer")
check.truthy(tostring(p):match("^cdata<struct <anonymous>>: 0x%x+$"), "struct object")

-- Memory helpers: known sizes are checked, raw pointers are not.
local bytes = ffi.new("char[8]")
ffi.copy(bytes, "hi")
check.equal(ffi.string(bytes), "hi", "copy a string with its terminator")
ffi.fill(bytes, 4, 65)
check.equal(ffi.string(bytes, 6), "AAAA\0\0", "fill and string with a length")
check.equal(ffi.string(ffi.new("char[3]", {65, 66, 67})), "ABC", "unterminated array stops")
check.raises("exceed the object's 8", ffi.fill, bytes, 9)
check.raises("exceed the object's 8", ffi.copy, bytes, string.rep("x", 8))
check.raises("exceed the object's 3", ffi.copy, bytes, "ab", 5)
check.raises("NULL pointer", ffi.string, ffi.new("char *"))
check.raises("cannot convert 'number' to 'void *'", ffi.copy, 1, "a", 1)

-- Metatypes: methods, operators and a finalizer on creation.
local finalized = 0
local Vec = ffi.metatype("struct cd_vec { double x, y; }", {
    __index = {
        length = function(v) return math.sqrt(v.x * v.x + v.y * v.y) end,
        unit = 1,
    },
    __add = function(a, b) return ffi.new("struct cd_vec", a.x + b.x, a.y + b.y) end,
    __eq = function(a, b) return a.x == b.x and a.y == b.y end,
    __tostring = function(v) return "vec(" .. v.x .. ", " .. v.y .. ")" end,
    __len = function() return 2 end,
    __gc = function() finalized = finalized + 1 end,
})
ffi.cdef[[struct cd_vec;]]
local v = Vec(3, 4)
check.equal(v:length(), 5.0, "method through __index")
check.equal(Vec.unit, 1, "ctype members come from __index")
check.equal(tostring(v + Vec(1, 1)), "vec(4.0, 5.0)", "__add and __tostring")
check.truthy(v == Vec(3, 4), "__eq")
check.equal(#v, 2, "__len")
check.equal(ffi.cast("struct cd_vec *", v):length(), 5.0, "methods through a pointer")
check.raises("cannot change a protected metatable", ffi.metatype, "struct cd_vec", {})
check.raises("struct or union expected", ffi.metatype, "int", {})
v = nil
collectgarbage()
collectgarbage()
check.truthy(finalized >= 3, "__gc ran for the collected vectors")

-- ffi.gc attaches, replaces and removes finalizers.
local log = {}
local obj = ffi.gc(ffi.new("int[1]"), function() log[#log + 1] = "first" end)
ffi.gc(obj, nil)
obj = ffi.gc(ffi.new("int[1]"), function(o) log[#log + 1] = ffi.sizeof(o) end)
obj = nil
collectgarbage()
collectgarbage()
check.list(log, {4}, "the removed finalizer did not run, the set one got its object")
