// Calls from Lua into C through libffi, and callbacks from C into Lua through libffi closures.
//
// A Lua error must never unwind through C frames (libffi's or the library's). A callback
// therefore runs its Lua function in a protected call; an error there is kept, the callback
// returns a zero value, and the error is raised once the C function that called back returns.
// A callback outside any call from Lua reports its error on stderr.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lua/modules/ffi/cdata.h"

namespace lua::ffi {
namespace {

// A C value as libffi returns it: small integers are widened to ffi_arg.
union Slot {
    ffi_arg arg;
    ffi_sarg sarg;
    double d;
    float f;
    void* p;
    unsigned char bytes[16];
};

// Calls with up to this many arguments keep their slots in arrays on the C++ stack; a ninth
// argument moves all of them to the vectors in CallC.
constexpr std::size_t kInlineArgs = 8;

// Sets the thread of the call for callbacks, counts nested calls and frees the callbacks made
// for the arguments, also when a conversion raises.
class CallScope {
public:
    // The previous thread is remembered because calls nest: Lua calls C, C calls back into Lua,
    // and that function may call C again from another coroutine. Restoring it on exit makes later
    // callbacks of the outer call run on the outer call's thread.
    CallScope(lua_State* L, State* s) : m_L(L), m_s(s), m_previous(s->activeL) {
        s->activeL = L;
        ++s->callDepth;
    }
    ~CallScope() {
        // Clears the argument number so that a conversion outside a call is not reported as a bad
        // argument.
        m_s->argument = 0;
        --m_s->callDepth;
        m_s->activeL = m_previous;
        // These closures end with the call, so C code must not keep the address of a Lua function
        // passed directly as an argument.
        for (void* code : temporaries) {
            FreeCallback(m_L, m_s, code);
        }
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // Code addresses from NewCallback that this call owns; ToC appends to the list while it
    // converts the arguments.
    std::vector<void*> temporaries;

private:
    lua_State* m_L;
    State* m_s;
    lua_State* m_previous;
};

// The type a value takes as a variadic argument, after C's default promotions.
const CType* VarargType(lua_State* L, State* s, int idx) {
    TypeTable& types = s->types;
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
            // A Lua integer goes out as 64 bits even when it is small, while an int cdata goes out
            // as 32, so the two need different printf formats.
            return lua_isinteger(L, idx) ? types.Int64() : types.Double();
        case LUA_TBOOLEAN:
            return types.Int32();
        case LUA_TSTRING:
            return types.ConstCharPtr();
        case LUA_TNIL:
        case LUA_TLIGHTUSERDATA:
            return types.VoidPtr();
        case LUA_TUSERDATA: {
            const CData* cd = ToCData(L, s, idx);
            if (cd == nullptr) {
                return types.VoidPtr();
            }
            if (cd->isCtype) {
                break;
            }
            const CType* u = cd->type->unqual;
            if (u->kind == Kind::Float) {
                return types.Double();
            }
            if (u->IsInteger()) {
                // Integers below 4 bytes, and bools and enums of any size, go as int; integers of
                // 4 or 8 bytes keep their own type. An int8_t holding -1 arrives as the int -1, a
                // uint8_t holding 200 as 200.
                return u->size < 4 || u->kind != Kind::Int ? types.Int32() : u;
            }
            if (u->kind == Kind::Pointer) {
                return u;
            }
            // An array decays to a pointer to its first element; what remains after this, such as
            // a record, is passed by its address.
            if (u->kind == Kind::Array) {
                return types.PointerTo(u->target);
            }
            return types.PointerTo(u);
        }
        default:
            break;
    }
    luaL_error(L, "bad argument #%d (cannot pass '%s' as a variadic argument)", idx,
               DescribeValue(L, s, idx).c_str());
    return nullptr;
}

// Carries libffi's pointers into the protected call as one light userdata. It lives on the stack
// of CallbackEntry, which outlasts the lua_pcall.
struct CallbackFrame {
    Callback* cb;
    void* ret;
    void** args;
};

// Runs protected: converts the arguments, calls the Lua function and converts its result.
int CallbackBody(lua_State* L) {
    auto* frame = static_cast<CallbackFrame*>(lua_touserdata(L, 1));
    Callback* cb = frame->cb;
    State* s = cb->state;
    const CType* fn = cb->fn;
    // Room for the function, its arguments and one more slot for the metatable that is pushed
    // while the last argument's cdata is built.
    luaL_checkstack(L, static_cast<int>(fn->params.size()) + 2, "too many callback arguments");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cb->ref);
    for (std::size_t i = 0; i < fn->params.size(); ++i) {
        FromC(L, s, fn->params[i], frame->args[i], 0);
    }
    lua_call(L, static_cast<int>(fn->params.size()), 1);
    const CType* rt = fn->target->unqual;
    if (rt->kind == Kind::Void) {
        return 0;
    }
    // libffi reads a small integer result as a full ffi_arg, so the value is stored in its own
    // size first and then widened by LoadInt. An int16_t result of -2 is FE FF in tmp on a
    // little-endian machine and becomes 0xFFFFFFFFFFFFFFFE in ret.
    if (rt->IsInteger() && rt->size < sizeof(ffi_arg)) {
        unsigned char tmp[8] = {};
        ToC(L, s, -1, rt, tmp, Conv::Init);
        const std::uint64_t v = LoadInt(rt, tmp);
        std::memcpy(frame->ret, &v, sizeof v);
        return 0;
    }
    ToC(L, s, -1, rt, frame->ret, Conv::Init);
    return 0;
}

void ReportCallbackError(State* s, const char* message) {
    if (s->callDepth > 0) {
        // C may call back again after a failure, so the first error is kept and later ones are
        // dropped; CallC raises it when the C function returns.
        if (s->callbackError.empty()) {
            s->callbackError = message;
        }
        return;
    }
    std::fprintf(stderr, "ffi: error in callback: %s\n", message);
}

void CallbackEntry(ffi_cif* cif, void* ret, void** args, void* user) {
    auto* cb = static_cast<Callback*>(user);
    State* s = cb->state;
    // Zeroes at least a whole ffi_arg, because a result type of 1 byte is still read back at that
    // width. Each early return below relies on this.
    std::memset(ret, 0, std::max<std::size_t>(cif->rtype->size, sizeof(ffi_arg)));
    // Must come before any use of the Lua state, which a second thread may not enter while the
    // owner is running it.
    if (std::this_thread::get_id() != s->owner) {
        std::fprintf(stderr,
                     "ffi: a callback was called on a thread other than its Lua state's; "
                     "it returns zero\n");
        return;
    }
    // Runs on the coroutine that made the current C call; the main thread serves callbacks that
    // arrive when no call is active.
    lua_State* L = s->activeL != nullptr ? s->activeL : s->mainL;
    if (!lua_checkstack(L, 3)) {
        ReportCallbackError(s, "stack overflow");
        return;
    }
    const int top = lua_gettop(L);
    CallbackFrame frame{cb, ret, args};
    // Neither push allocates, so nothing can raise outside the protected call.
    lua_pushcfunction(L, &CallbackBody);
    lua_pushlightuserdata(L, &frame);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        ReportCallbackError(s, message != nullptr ? message : "(error object is not a string)");
        // Zeroed again in case the body had written part of a result before it raised.
        std::memset(ret, 0, std::max<std::size_t>(cif->rtype->size, sizeof(ffi_arg)));
    }
    // Drops a left error message, so the interrupted call finds its stack as it was.
    lua_settop(L, top);
}

}  // namespace

// Builds the libffi description of a function type once and caches it in the type. It is stored
// only after every step succeeded, so an unsupported type raises again on the next use.
FuncInfo* PrepareCall(lua_State* L, const CType* fn) {
    if (fn->call) {
        return fn->call.get();
    }
    auto info = std::make_unique<FuncInfo>();
    for (const CType* p : fn->params) {
        ffi_type* ft = FfiType(p);
        if (ft == nullptr || ft == &ffi_type_void) {
            luaL_error(L, "passing '%s' by value is not supported", TypeName(p).c_str());
        }
        info->args.push_back(ft);
    }
    ffi_type* rt = FfiType(fn->target);
    if (rt == nullptr) {
        luaL_error(L, "returning '%s' by value is not supported", TypeName(fn->target).c_str());
    }
    // The cif keeps a pointer to the args array, so that vector must not change afterwards. Moving
    // the unique_ptr below leaves both at their addresses.
    if (ffi_prep_cif(&info->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(info->args.size()), rt,
                     info->args.data()) != FFI_OK) {
        luaL_error(L, "cannot prepare a call of '%s'", TypeName(fn).c_str());
    }
    fn->call = std::move(info);
    return fn->call.get();
}

// Calls address with the Lua values from stack index first up to the top, and returns the number
// of results pushed: 0 for void, otherwise 1. The arguments stay on the stack throughout, which
// keeps strings and cdata alive while C uses their memory.
int CallC(lua_State* L, State* s, const CType* fn, void* address, int first) {
    const int top = lua_gettop(L);
    const int nargs = top - first + 1;
    const auto nfixed = static_cast<int>(fn->params.size());
    if (nargs < nfixed || (nargs > nfixed && !fn->vararg)) {
        return luaL_error(L, "wrong number of arguments for function call (%d expected, got %d)",
                          nfixed, nargs);
    }
    FuncInfo* info = PrepareCall(L, fn);
    if (address == nullptr) {
        return luaL_error(L, "attempt to call a NULL function pointer");
    }

    Slot inlineSlots[kInlineArgs];
    void* inlineValues[kInlineArgs];
    ffi_type* inlineTypes[kInlineArgs];
    std::vector<Slot> moreSlots;
    std::vector<void*> moreValues;
    std::vector<ffi_type*> moreTypes;
    Slot* slots = inlineSlots;
    void** values = inlineValues;
    ffi_type** types = inlineTypes;
    if (static_cast<std::size_t>(nargs) > kInlineArgs) {
        moreSlots.resize(static_cast<std::size_t>(nargs));
        moreValues.resize(static_cast<std::size_t>(nargs));
        moreTypes.resize(static_cast<std::size_t>(nargs));
        slots = moreSlots.data();
        values = moreValues.data();
        types = moreTypes.data();
    }

    // Must exist before the first conversion, since a later argument can raise after an earlier
    // one has created a callback.
    CallScope scope(L, s);
    for (int i = 0; i < nargs; ++i) {
        const int idx = first + i;
        const CType* t =
            i < nfixed ? fn->params[static_cast<std::size_t>(i)] : VarargType(L, s, idx);
        Slot& slot = slots[i];
        std::memset(&slot, 0, sizeof slot);
        s->argument = i + 1;
        // ToC refuses a Lua boolean for an integer type, so a variadic true is stored here
        // directly as the int 1.
        if (i >= nfixed && lua_type(L, idx) == LUA_TBOOLEAN) {
            StoreInt(t, slot.bytes, lua_toboolean(L, idx));
        } else {
            ToC(L, s, idx, t, slot.bytes, Conv::Arg, &scope.temporaries);
        }
        if (i >= nfixed && t->unqual->IsInteger() && t->unqual->kind != Kind::Int) {
            // Promoted enums and bools were stored in their own size; widen to int.
            const std::uint64_t v = LoadInt(t->unqual, slot.bytes);
            std::memset(&slot, 0, sizeof slot);
            StoreInt(s->types.Int32(), slot.bytes, v);
        }
        values[i] = slot.bytes;
        types[i] = i < nfixed ? info->args[static_cast<std::size_t>(i)] : FfiType(t);
    }
    // Reset before the call, or a conversion error inside a callback would name an argument of
    // this call.
    s->argument = 0;

    ffi_cif varCif;
    ffi_cif* cif = &info->cif;
    if (fn->vararg) {
        // The cached cif covers the fixed parameters alone, so a variadic call describes its full
        // argument list anew. varCif points into types, which therefore has to last until ffi_call
        // returns.
        if (ffi_prep_cif_var(&varCif, FFI_DEFAULT_ABI, static_cast<unsigned>(nfixed),
                             static_cast<unsigned>(nargs), info->cif.rtype, types) != FFI_OK) {
            return luaL_error(L, "cannot prepare a variadic call of '%s'", TypeName(fn).c_str());
        }
        cif = &varCif;
    }

    Slot result;
    std::memset(&result, 0, sizeof result);
    // Lua's own work between two calls can change errno, so C code sees the saved value and the
    // new one is taken before anything else runs.
    errno = s->savedErrno;
    ffi_call(cif, FFI_FN(address), &result, values);
    s->savedErrno = errno;

    if (!s->callbackError.empty()) {
        const std::string message = std::move(s->callbackError);
        s->callbackError.clear();
        return luaL_error(L, "error in callback: %s", message.c_str());
    }
    const CType* rt = fn->target->unqual;
    if (rt->kind == Kind::Void) {
        return 0;
    }
    // The value sits in the low bits of a full ffi_arg; storing it in its own size puts it at the
    // start of the bytes, where FromC reads, on either byte order.
    if (rt->IsInteger() && rt->size < sizeof(ffi_arg)) {
        Slot narrow;
        StoreInt(rt, narrow.bytes, result.arg);
        FromC(L, s, rt, narrow.bytes, 0);
    } else {
        FromC(L, s, rt, result.bytes, 0);
    }
    return 1;
}

// Makes a C function pointer that runs the Lua function at idx and returns its code address, which
// is also the key in s->callbacks. The entry lasts until FreeCallback or the end of the State.
void* NewCallback(lua_State* L, State* s, int idx, const CType* fn, bool temporary) {
    (void)temporary;
    fn = fn->unqual;
    if (fn->vararg) {
        luaL_error(L, "variadic callbacks are not supported");
    }
    for (const CType* p : fn->params) {
        // FromC would push such a parameter as a reference into libffi's argument memory, which is
        // gone after the callback.
        if (p->unqual->IsAggregate()) {
            luaL_error(L, "callback parameters of type '%s' are not supported",
                       TypeName(p).c_str());
        }
    }
    // Done before anything is allocated, so an unsupported signature leaves nothing to release.
    FuncInfo* info = PrepareCall(L, fn);
    auto cb = std::make_unique<Callback>();
    cb->state = s;
    cb->fn = fn;
    lua_pushvalue(L, idx);
    // The registry reference keeps the Lua function from being collected while C holds just the
    // code address.
    cb->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // The closure has two addresses: the one returned here is for writing and for
    // ffi_closure_free, while cb->code is the one C calls.
    cb->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &cb->code));
    if (cb->closure == nullptr || ffi_prep_closure_loc(cb->closure, &info->cif, &CallbackEntry,
                                                       cb.get(), cb->code) != FFI_OK) {
        if (cb->closure != nullptr) {
            ffi_closure_free(cb->closure);
        }
        luaL_unref(L, LUA_REGISTRYINDEX, cb->ref);
        luaL_error(L, "cannot create a callback");
    }
    // Read before cb is moved into the map. The Callback object itself stays in place, as the
    // closure holds its address as user data.
    void* code = cb->code;
    s->callbacks.emplace(code, std::move(cb));
    return code;
}

// Releases the Lua reference and the closure of a code address; an address that is not in the map
// is ignored.
void FreeCallback(lua_State* L, State* s, void* code) {
    auto it = s->callbacks.find(code);
    if (it == s->callbacks.end()) {
        return;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, it->second->ref);
    ffi_closure_free(it->second->closure);
    s->callbacks.erase(it);
}

}  // namespace lua::ffi
