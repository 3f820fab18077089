#pragma once
// Registration of C++ classes for scripts; it reads like the class:
//
//   lua::Class<XNet::NetBuffer>(L, "XNet.NetBuffer")
//       .Constructor<>()
//       .Constructor<int>()                              // overloads: by arity and types
//       .Method("WriteInt", &NetBuffer::WriteInt)
//       .Method("Read", &NetBuffer::ReadInt)            // the same name again: an overload
//       .Property("Length", &NetBuffer::GetLength)      // read-only
//       .Property("Position", &NetBuffer::GetPosition, &NetBuffer::SetPosition)
//       .Field("name", &NetBuffer::name)
//       .StaticFunction("Create", &NetBuffer::Create)
//       .StaticProperty("Instance", &Manager::Instance)
//       .StaticField("SPEED", &GameTimer::SPEED)
//       .Constant("MAX", 4096)
//       .Enum("Mode", {{"Fast", 1}, {"Slow", 2}});
//
// The path names the global table of the class ("XNet.NetBuffer" makes XNet a table; a nested
// class "GameTimer.METHOD" becomes a member of its class table). Scripts then write
// `XNet.NetBuffer(8)`, `buf:WriteInt(7)`, `buf.Position = 3`, `GameTimer.SPEED = 0.02`.
// A base class (`Base<B>()`, registered first) lends its methods and properties, and a derived
// object converts to a base pointer. Methods are any callables whose first parameter is the
// object (member functions, or functions taking T& / const T& / T*).
// With an ApiRecorder installed on the VM, each registration is also noted for the script API
// reference (api_recorder.h).

#include <lua.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "lua/api_recorder.h"
#include "lua/function.h"
#include "lua/userdata.h"

namespace lua {

// A member function of a base class, called on T: scripts call it on T's objects, and T's
// objects convert to the base only through the registered base chain.
template <class T, class F>
struct MemberOf;
template <class T, class R, class C, class... A>
struct MemberOf<T, R (C::*)(A...)> {
    R (C::*function)(A...);
    R operator()(T& self, A... args) const { return (self.*function)(std::forward<A>(args)...); }
};
template <class T, class R, class C, class... A>
struct MemberOf<T, R (C::*)(A...) const> {
    R (C::*function)(A...) const;
    R operator()(const T& self, A... args) const {
        return (self.*function)(std::forward<A>(args)...);
    }
};
template <class T, class R, class C, class... A>
struct MemberOf<T, R (C::*)(A...) noexcept> : MemberOf<T, R (C::*)(A...)> {};
template <class T, class R, class C, class... A>
struct MemberOf<T, R (C::*)(A...) const noexcept> : MemberOf<T, R (C::*)(A...) const> {};

// Member functions become callables on T; anything else stays as it is.
template <class T, class F>
auto ForClass(F f) {
    if constexpr (std::is_member_function_pointer_v<F>) {
        return MemberOf<T, F>{f};
    } else {
        return f;
    }
}

// The untyped part of a class registration: the tables on the Lua stack while it runs.
class ClassRegistration {
public:
    ClassRegistration(lua_State* L, const char* path, ClassInfo& cls);
    ~ClassRegistration();
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

protected:
    // Adds `f` to the FunctionSet stored under `name` in the table at `table`, creating it.
    // Errors name the set `shownName` (default: `name`).
    template <class F>
    void AddTo(int table, const char* name, F f, int first, bool asClosure,
               const char* shownName = nullptr) {
        if (FunctionSet* set = FindSet(table, name, asClosure)) {
            set->Add(std::move(f));
            return;
        }
        PushFunctionSet(m_L, std::move(f), shownName ? shownName : name, first);
        StoreSet(table, name, asClosure);
    }
    void SetBase(ClassInfo& base);
    void SetConstant(const char* name);  // the value on top of the stack
    void SetEnum(const char* name,
                 std::initializer_list<std::pair<const char*, lua_Integer>> values);
    void MarkGetter() { m_cls.hasGetters = true; }
    void Record(ApiKind kind, const char* name, ApiDescriber reader,
                ApiDescriber writer = nullptr) {
        if (m_record != nullptr) {
            RecordMember(*m_record, kind, name, reader, writer);
        }
    }

    lua_State* m_L;
    ClassInfo& m_cls;
    int m_classTable;  // class table: static members, constants, enumerations
    int m_classMeta;   // its metatable: __call (constructors), static properties
    int m_metatable;   // the instances' metatable
    int m_members;     // instance methods (functions) and property readers (FunctionSet userdata)
    int m_setters;     // instance property writers by name
    int m_staticGetters;
    int m_staticSetters;
    ApiClass* m_record;  // null unless an ApiRecorder is installed

private:
    FunctionSet* FindSet(int table, const char* name, bool asClosure);
    void StoreSet(int table, const char* name, bool asClosure);
    int m_top;
};

// Creates (or finds) the table at a dotted path of global tables and leaves it on the stack.
void PushNamespace(lua_State* L, const char* path);

template <class T>
class Class : public ClassRegistration {
    // The callable registered for an instance member given as F.
    template <class F>
    using Bound = decltype(ForClass<T>(std::declval<F>()));

public:
    Class(lua_State* L, const char* path) : ClassRegistration(L, path, ClassOf<T>()) {
        if constexpr (ValueClass<T>::value) {
            m_cls.pushValue = [](lua_State* S, const void* value) {
                Stack<T>::Push(S, *static_cast<const T*>(value));
            };
            m_cls.shareValue = [](const void* value) -> std::shared_ptr<void> {
                return std::make_shared<T>(*static_cast<const T*>(value));
            };
            MakeValueMetatable(L, m_metatable);
        }
    }

    template <class B>
    Class& Base() {
        static_assert(std::is_base_of_v<B, T>);
        m_cls.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        SetBase(ClassOf<B>());
        return *this;
    }

    // A constructor taking A...; the object is shared between Lua and the host.
    template <class... A>
    Class& Constructor() {
        if constexpr (ValueClass<T>::value) {
            return Constructor([](A... args) { return T(std::forward<A>(args)...); });
        } else {
            return Constructor(
                [](A... args) { return std::make_shared<T>(std::forward<A>(args)...); });
        }
    }
    // A constructor given as a factory function.
    template <class F>
    Class& Constructor(F factory) {
        Record(ApiKind::Constructor, "", &DescribeApi<F, 0>);
        AddTo(m_classMeta, "__call", std::move(factory), 2, true, m_cls.name.c_str());
        return *this;
    }

    template <class F>
    Class& Method(const char* name, F method) {
        Record(ApiKind::Method, name, &DescribeApi<Bound<F>, 1>);
        AddTo(m_members, name, ForClass<T>(method), 1, true);
        return *this;
    }

    // A metamethod of the instances ("__add", "__eq", "__tostring"...); overloads by types,
    // so `2 * v` and `v * 2` are two functions under "__mul".
    template <class F>
    Class& Operator(const char* name, F function) {
        Record(ApiKind::Operator, name, &DescribeApi<F, 0>);
        AddTo(m_metatable, name, std::move(function), 1, true);
        return *this;
    }

    template <class G>
    Class& Property(const char* name, G getter) {
        Record(ApiKind::Property, name, &DescribeApi<Bound<G>, 1>);
        Reader(name, std::move(getter));
        return *this;
    }
    template <class G, class S>
    Class& Property(const char* name, G getter, S setter) {
        Record(ApiKind::Property, name, &DescribeApi<Bound<G>, 1>, &DescribeApi<Bound<S>, 1>);
        Reader(name, std::move(getter));
        Writer(name, std::move(setter));
        return *this;
    }

    template <class M>
    Class& Field(const char* name, M T::*field) {
        auto reader = [field](const T& self) -> M { return self.*field; };
        auto writer = [field](T& self, M value) { self.*field = std::move(value); };
        Record(ApiKind::Field, name, &DescribeApi<decltype(reader), 1>,
               &DescribeApi<decltype(writer), 1>);
        Reader(name, std::move(reader));
        Writer(name, std::move(writer));
        return *this;
    }
    template <class M>
    Class& ReadOnlyField(const char* name, M T::*field) {
        auto reader = [field](const T& self) -> M { return self.*field; };
        Record(ApiKind::Field, name, &DescribeApi<decltype(reader), 1>);
        Reader(name, std::move(reader));
        return *this;
    }

    template <class F>
    Class& StaticFunction(const char* name, F function) {
        Record(ApiKind::StaticFunction, name, &DescribeApi<F, 0>);
        AddTo(m_classTable, name, std::move(function), 1, true);
        return *this;
    }
    template <class G>
    Class& StaticProperty(const char* name, G getter) {
        Record(ApiKind::StaticProperty, name, &DescribeApi<G, 0>);
        StaticReader(name, std::move(getter));
        return *this;
    }
    template <class G, class S>
    Class& StaticProperty(const char* name, G getter, S setter) {
        Record(ApiKind::StaticProperty, name, &DescribeApi<G, 0>, &DescribeApi<S, 0>);
        StaticReader(name, std::move(getter));
        StaticWriter(name, std::move(setter));
        return *this;
    }
    template <class V>
    Class& StaticField(const char* name, V* variable) {
        auto reader = [variable]() -> V { return *variable; };
        auto writer = [variable](V value) { *variable = std::move(value); };
        Record(ApiKind::StaticField, name, &DescribeApi<decltype(reader), 0>,
               &DescribeApi<decltype(writer), 0>);
        StaticReader(name, std::move(reader));
        StaticWriter(name, std::move(writer));
        return *this;
    }

    template <class V>
    Class& Constant(const char* name, const V& value) {
        lua::Push(m_L, value);
        SetConstant(name);
        return *this;
    }
    Class& Enum(const char* name,
                std::initializer_list<std::pair<const char*, lua_Integer>> values) {
        SetEnum(name, values);
        return *this;
    }

private:
    template <class G>
    void Reader(const char* name, G getter) {
        AddTo(m_members, name, ForClass<T>(std::move(getter)), 1, false);
        MarkGetter();
    }
    template <class S>
    void Writer(const char* name, S setter) {
        AddTo(m_setters, name, ForClass<T>(std::move(setter)), 1, false);
    }
    template <class G>
    void StaticReader(const char* name, G getter) {
        AddTo(m_staticGetters, name, std::move(getter), 1, false);
    }
    template <class S>
    void StaticWriter(const char* name, S setter) {
        AddTo(m_staticSetters, name, std::move(setter), 3, false);
    }
};

// The integer an enumerator reaches scripts as, for the lists of Enum and RegisterEnum.
template <class E>
requires std::is_enum_v<E>
constexpr lua_Integer EnumCode(E value) {
    return static_cast<lua_Integer>(value);
}

// Registers an enumeration as a table of integer constants at a dotted path.
void RegisterEnum(lua_State* L, const char* path,
                  std::initializer_list<std::pair<const char*, lua_Integer>> values);

}  // namespace lua
