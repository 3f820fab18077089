-- Sizes that overflow and declarations nested past the limit raise clear errors instead of
-- writing past an object or running out of stack; the VM stays usable.
local check = require("check")
local ffi = require("ffi")

ffi.cdef[[
struct limits_flex { int n; double items[]; };
struct limits_empty { };
typedef struct limits_empty limits_many_empty[0x4000000000000000];
]]

-- Element counts given at creation.
for _, case in ipairs({
    {"struct limits_flex[?]", 1 << 62, "size of 'struct limits_flex' with 4611686018427387904 elements overflows"},
    {"struct limits_flex[?]", math.maxinteger, "with 9223372036854775807 elements overflows"},
    {"int[?]", 2^62, "size of 'int' with 4611686018427387904 elements overflows"},
    {"char[?]", 0x80000000, "size of 'char' with 2147483648 elements overflows"},
    {"int[?][1024]", 1 << 40, "size of 'int [1024]' with 1099511627776 elements overflows"},
    {"double[?][3][5]", 1 << 60, "size of 'double [3][5]' with 1152921504606846976 elements overflows"},
    {"int[?]", -1, "negative number of elements"},
    {"int[?]", math.mininteger, "negative number of elements"},
    {"int[?]", 0.5, "array index must be an integer"},
}) do
    check.raises(case[3], ffi.new, case[1], case[2])
    if case[3]:find("overflows", 1, true) then
        check.raises(case[3], ffi.sizeof, case[1], case[2])
    end
end
check.equal(ffi.sizeof("char[?]", 0x7fffffff), 0x7fffffff, "the largest size still fits")
local flex = ffi.new("struct limits_flex[?]", 3, {{1}, {2}, {3}})
check.equal(flex[2].n, 3, "a small count still works")

-- Objects of no size may count any number of elements, and one initializer fills them at once.
local many = ffi.new("limits_many_empty", {{}})
check.equal(ffi.sizeof(many), 0, "size of 2^62 empty structs")
check.equal(ffi.sizeof(ffi.new("struct limits_empty[?]", 1 << 62, {})), 0, "empty VLA")

-- Declared sizes: arrays of arrays, members and unions that pass the largest size.
for _, case in ipairs({
    {"int limits_a[0x100000][0x1000];", "size of 'int [4096]' with 1048576 elements overflows"},
    {"int limits_b[0x7fffffffffffffff];", "size of 'int' with 9223372036854775807 elements overflows"},
    {"char limits_c[0x80000000];", "size of 'char' with 2147483648 elements overflows"},
    {"struct limits_d { char a[0x7fffffff]; char b[0x7fffffff]; };", "size of 'struct limits_d' overflows"},
    {"struct limits_e { char a[0x7ffffffd]; double d; };", "size of 'struct limits_e' overflows"},
    {"struct limits_f { char a[0x7fffffff]; int i; } __attribute__((aligned(16)));", "size of 'struct limits_f' overflows"},
    {"union limits_g { char a[0x7fffffff]; int i; };", "size of 'union limits_g' overflows"},
}) do
    check.raises(case[2], ffi.cdef, case[1])
end

-- Nesting: 90 levels are accepted (a function pointer parameter counts two, a pointer and a
-- function type), deeper than 200 fail with a clear error however deep they go.
local function nest(open, middle, close, depth)
    return open:rep(depth) .. middle .. close:rep(depth)
end
for _, case in ipairs({
    {"parenthesised declarator", function(n) return "int " .. nest("(", "limits_p%d", ")", n) .. ";" end},
    {"parentheses in a constant", function(n) return "enum { LIMITS_E%d = " .. nest("(", "1", ")", n) .. " };" end},
    {"unary operators", function(n) return "enum { LIMITS_U%d = " .. ("-"):rep(n) .. "1 };" end},
    {"conditional operators", function(n) return "enum { LIMITS_C%d = " .. ("1 ? "):rep(n) .. "1" .. (" : 0"):rep(n) .. " };" end},
    {"nested structs", function(n) return "struct limits_s%d { " .. nest("struct { ", "int x; ", "} m; ", n - 1) .. "};" end},
    {"pointers", function(n) return "int " .. ("*"):rep(n - 1) .. "limits_q%d;" end},
    {"function parameters", function(n) return "void limits_f%d(" .. nest("void (*)(", "", ")", n) .. ");" end},
}) do
    local name, make = case[1], case[2]
    ffi.cdef(make(90):format(1))
    for _, depth in ipairs({250, 30000}) do
        local ok, message = pcall(ffi.cdef, make(depth):format(depth))
        check.truthy(not ok, name .. " nested " .. depth .. " deep is refused")
        check.truthy(tostring(message):find("nested too deeply (more than 200 levels)", 1, true),
                     name .. ": " .. tostring(message))
    end
end
check.raises("nested too deeply", ffi.typeof, "int " .. nest("(", "*", ")", 30000))
check.raises("nested too deeply", ffi.typeof, "int " .. ("*"):rep(30000))
check.equal(ffi.sizeof("struct limits_flex"), 8, "still working after the refusals")
