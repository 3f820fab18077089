-- Calls into libc and libm: scalar, string, pointer and struct-by-pointer arguments, variadic
-- functions, callbacks with a Lua comparator, errno, variables and library namespaces.
local check = require("check")
local ffi = require("ffi")

ffi.cdef[[
typedef long time_t;
struct tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
    long tm_gmtoff;
    const char *tm_zone;
};
size_t strlen(const char *s);
int abs(int x);
long long llabs(long long x);
double strtod(const char *s, char **end);
char *strchr(const char *s, int c);
void *memset(void *s, int c, size_t n);
int snprintf(char *buf, size_t size, const char *format, ...);
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *, const void *));
struct tm *gmtime_r(const time_t *t, struct tm *out);
time_t timegm(struct tm *tm);
size_t strftime(char *out, size_t max, const char *format, const struct tm *tm);
char *getenv(const char *name);
int setenv(const char *name, const char *value, int overwrite);
int close(int fd);
char *strerror(int errnum);
extern char **environ;
int no_such_function_anywhere(void);
int kiln_strlen(const char *s) asm("strlen");
]]
local C = ffi.C
-- Lua compares userdata with nil as unequal, so NULL checks compare with a NULL cdata.
local NULL = ffi.new("void *")

-- Scalars and strings.
check.equal(tonumber(C.strlen("hello")), 5, "strlen")
check.equal(tostring(C.strlen("")), "0ULL", "size_t comes back as a 64-bit cdata")
check.equal(C.abs(-42), 42, "int in, int out")
check.equal(tostring(C.llabs(-9007199254740993)), "9007199254740993LL", "64-bit exact")
check.equal(C.strtod("2.5e3", nil), 2500.0, "double result, NULL argument")
local ends = ffi.new("char *[1]")
C.strtod("12.5rest", ends)
check.equal(ffi.string(ends[0]), "rest", "an out parameter through char **")
local text = "key=value"
check.equal(ffi.string(C.strchr(text, 61) + 1), "value", "a pointer into a Lua string")
check.equal(C.kiln_strlen("abc"), 3, "asm names link to another symbol")

-- Variadic calls take their types from the values.
local buf = ffi.new("char[64]")
local n = C.snprintf(buf, 64, "%d|%s|%.2f|%lld|%c", 42, "str", 0.5, ffi.new("int64_t", -2) ^ 40,
                     ffi.new("char", 65))
check.equal(ffi.string(buf), "42|str|0.50|1099511627776|A", "snprintf")
check.equal(n, #"42|str|0.50|1099511627776|A", "its result")

-- A struct passed by pointer, filled by C and read back; and the other way round.
local t = ffi.new("time_t[1]", 86400 * 365 + 3600 * 5 + 62)
local tm = ffi.new("struct tm")
check.truthy(C.gmtime_r(t, tm) == tm, "gmtime_r returns its out pointer")
check.list({tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
           {71, 0, 1, 5, 1, 2}, "struct tm fields")
local out = ffi.new("char[32]")
local len = C.strftime(out, 32, "%Y-%m-%d %H:%M:%S", tm)
check.equal(ffi.string(out, len), "1971-01-01 05:01:02", "strftime reads the struct")
local mine = ffi.new("struct tm", {tm_year = 100, tm_mon = 1, tm_mday = 29, tm_hour = 12})
check.equal(tonumber(C.timegm(mine)), 951825600, "a struct built in Lua, read by C")
check.equal(mine.tm_yday, 59, "and normalised by it")

-- qsort with a Lua comparator; bsearch with another.
local values = {5, -3, 99, 0, 42, 7, -100, 18}
local arr = ffi.new("int[?]", #values, values)
local calls = 0
C.qsort(arr, #values, ffi.sizeof("int"), function(a, b)
    calls = calls + 1
    local x, y = ffi.cast("const int *", a)[0], ffi.cast("const int *", b)[0]
    return x < y and -1 or x > y and 1 or 0
end)
local sorted = {}
for i = 0, #values - 1 do
    sorted[#sorted + 1] = arr[i]
end
check.list(sorted, {-100, -3, 0, 5, 7, 18, 42, 99}, "qsort")
check.truthy(calls > 0, "the comparator ran")
local compare = ffi.cast("int (*)(const void *, const void *)", function(a, b)
    return ffi.cast("const int *", a)[0] - ffi.cast("const int *", b)[0]
end)
local key = ffi.new("int[1]", 42)
local found = ffi.cast("int *", C.bsearch(key, arr, #values, 4, compare))
check.equal(tonumber(found - ffi.cast("int *", arr)), 6, "bsearch with a lasting callback")
compare:set(function() return 1 end)
check.truthy(C.bsearch(key, arr, #values, 4, compare) == NULL, "set swaps the function")
compare:free()
check.raises("not a callback", function() compare:free() end)

-- An error in a callback does not unwind through qsort: it returns zero to C and is raised
-- when qsort is back.
local after = 0
check.raises("error in callback: ", C.qsort, arr, #values, 4, function()
    after = after + 1
    error("comparator failed")
end)
check.truthy(after >= 1, "qsort went on after the error")
check.raises("comparator failed", C.qsort, arr, 2, 4, function() error("comparator failed") end)
check.raises("cannot convert 'string' to 'int'", C.qsort, arr, 2, 4, function() return "x" end)
check.equal(tonumber(C.strlen("still fine")), 10, "calls work after callback errors")

-- errno is kept from the last call and can be set.
check.equal(C.close(-1), -1, "close fails")
check.equal(ffi.errno(), 9, "EBADF")
check.equal(ffi.string(C.strerror(ffi.errno())), "Bad file descriptor", "strerror")
check.equal(ffi.errno(0), 9, "setting returns the previous value")
check.equal(ffi.errno(), 0, "and sets it")

-- Variables of the process, and the environment through functions.
C.setenv("KILN_FFI_PROBE", "probe value", 1)
check.equal(ffi.string(C.getenv("KILN_FFI_PROBE")), "probe value", "getenv after setenv")
local found_probe = false
local i = 0
while C.environ[i] ~= NULL do
    found_probe = found_probe or ffi.string(C.environ[i]) == "KILN_FFI_PROBE=probe value"
    i = i + 1
end
check.truthy(found_probe, "an extern variable read through ffi.C")

-- Libraries loaded by name.
local libm = ffi.load("libm.so.6")
ffi.cdef("double cos(double x); double pow(double x, double y); float sqrtf(float x);")
check.equal(libm.cos(0), 1.0, "libm.cos")
check.equal(libm.pow(2, 10), 1024.0, "libm.pow")
check.equal(libm.sqrtf(2.25), 1.5, "float argument and result")
check.truthy(libm.cos == libm.cos, "resolved functions are cached")
check.raises("cannot load library 'libkiln_no_such_library.so'", ffi.load, "kiln_no_such_library")

-- Misuse is a Lua error.
check.raises("missing declaration for symbol 'undeclared_fn'", function() return C.undeclared_fn end)
check.raises("cannot resolve symbol 'no_such_function_anywhere'", function()
    return C.no_such_function_anywhere
end)
check.raises("wrong number of arguments", C.strlen)
check.raises("wrong number of arguments", C.abs, 1, 2)
check.raises("bad argument #1 (cannot convert 'table' to 'const char *')", C.strlen, {})
check.raises("bad argument #2 (cannot convert 'string' to 'int')", C.memset, buf, "x", 1)
check.raises("cannot assign to 'strlen'", function() C.strlen = nil end)
check.raises("attempt to call a NULL function pointer", ffi.new("int (*)(void)"))
check.raises("bad argument #1 (cannot convert 'userdata' to 'const char *')", C.strlen, C)
check.raises("cannot pass 'table' as a variadic argument", C.snprintf, buf, 64, "%d", {})
ffi.cdef("typedef struct { int a; } call_byval; int call_takes(call_byval v);")
check.raises("passing 'struct <anonymous>' by value is not supported", function()
    return ffi.cast("int (*)(call_byval)", C.abs)(ffi.new("call_byval"))
end)
