/*
 * Registers Arr, Str, Guard and CommonExtendtion as Lua classes through small lambdas that fit
 * script arguments to the C++ helpers. Optional parameters carry nil: Need turns it into a named
 * error where a value is required, and value_or supplies a default where it is not. Arrays reach
 * the Arr helpers as vectors, so changes return to the script as results, whereas the
 * CommonExtendtion functions work on the Lua table itself through its state. ExportUtil runs the
 * exporters one after another on a single state.
 */
#include "util/lua_util.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/value.h"
#include "lua/class.h"
#include "util/arr.h"
#include "util/common_extendtion.h"
#include "util/guard.h"
#include "util/str.h"

// How scripts see these helpers:
// - Arrays are Lua arrays (1..#t) of any script values; an operation that replaces the caller's
//   array ("ref") returns the new array as an extra result after its normal one:
//   `local last, rest = Arr.Pop(t)`. Default elements are nil, so slots Arr.Rand leaves
//   default do not show in the Lua array and Arr.Fill without a source leaves t[1..start] nil.
//   Elements compare as Lua's raw equality does (IndexOf).
// - Texts are UTF-8 and a character is a code point. Str.Truncate takes a plain text separator
//   (no regular expression from scripts).
// - Guard.Requires(condition, kind) names the error kind as a text: "Error", "ArgumentError",
//   "ArgumentNullError", "ArgumentOutOfRangeError", "InvalidOperationError",
//   "KeyNotFoundError" or "FormatError"; a script receives the error's message.
// - CommonExtendtion works on Lua tables; "the dictionary's order" is the table's traversal
//   order (that of pairs). A missing key of GetValue raises, as for a dictionary; storing nil
//   with SetValue removes the key, as Lua tables hold no nil.

namespace {

using engine::Value;
using Values = std::vector<Value>;
using Text = std::optional<std::string>;

// A required array or text: nil raises argument-null naming it.
template <class T>
const T& Need(const std::optional<T>& value, const char* name) {
    // An empty array or text still holds a value and passes; only an absent one is refused.
    if (!value) {
        throw engine::ArgumentNullError(name);
    }
    // The reference points into the caller's optional, so it must not be kept beyond that
    // argument's life.
    return *value;
}

// A Lua function as a host callback; nil stays null, so the operation names it.
template <class R, class... A>
std::function<R(const A&...)> Callback(const lua::LuaFunction& function) {
    if (function.IsNil()) {
        return {};
    }
    // The function is captured by copy, so the callback does not depend on the parameter staying
    // alive.
    return [function](const A&... args) { return function.Call<R>(args...); };
}

// The Lua value behind a script value that is a Lua table, function or other reference.
const lua::LuaRef* AsLuaRef(const Value& value) {
    if (!value.IsObject()) {
        return nullptr;
    }
    const engine::ObjectBox& box = value.AsObjectBox();
    // static_cast makes no check of its own, so these exact type tests decide whether the cast
    // below is valid. Another reference type would yield null here until it is added to the list.
    if (*box.type == typeid(lua::LuaTable) || *box.type == typeid(lua::LuaFunction) ||
        *box.type == typeid(lua::LuaRef)) {
        return static_cast<const lua::LuaRef*>(box.pointer.get());
    }
    return nullptr;
}

// Lua's raw equality of two script values: 1 == 1.0, a table equals only itself.
bool SameValue(const Value& a, const Value& b) {
    // Taken when at least one of the two numbers is not an integer, so 1 and 1.0 meet here. Two
    // integers fall through to the plain comparison at the end and are not converted.
    if (a.IsNumber() && b.IsNumber() && !(a.IsInteger() && b.IsInteger())) {
        return a.AsNumber() == b.AsNumber();
    }
    const lua::LuaRef* refA = AsLuaRef(a);
    const lua::LuaRef* refB = AsLuaRef(b);
    // Compares the references rather than their boxes, so a table that arrived in two separate
    // boxes still matches itself. If only one side is a reference, the general comparison below
    // decides.
    if (refA != nullptr && refB != nullptr) {
        return *refA == *refB;
    }
    return a == b;
}

void ExportArr(lua_State* L) {
    using Arrays = std::optional<Values>;
    lua::Class<Arr>(L, "Arr")
        .StaticFunction("Merge",
                        [](const std::optional<std::vector<Values>>& sources) {
                            // Only the outer list is checked for nil here.
                            return Arr::Merge(Need(sources, "sources"));
                        })
        .StaticFunction("Rand",
                        [](const Arrays& source, int number) {
                            return Arr::Rand(Need(source, "source"), number);
                        })
        .StaticFunction("Shuffle",
                        [](const Arrays& source, std::optional<int> seed) {
                            // A missing seed is passed on as an empty optional, leaving that case
                            // to Arr::Shuffle.
                            return Arr::Shuffle(Need(source, "source"), seed);
                        })
        .StaticFunction("Splice",
                        [](const Arrays& source, int start, std::optional<int> length,
                           const Arrays& replSource) {
                            // Splice edits the array it is given, and source is const, so it works
                            // on a copy. A nil replSource counts as no replacement elements.
                            Values spliced = Need(source, "source");
                            Values removed =
                                Arr::Splice(spliced, start, length, replSource.value_or(Values{}));
                            // The tuple becomes separate Lua results, and its order is what
                            // scripts rely on: the removed elements first, then the changed array.
                            return std::tuple(std::move(removed), std::move(spliced));
                        })
        .StaticFunction("Chunk", [](const Arrays& source,
                                    int size) { return Arr::Chunk(Need(source, "source"), size); })
        .StaticFunction("Fill",
                        [](int start, int length, const Value& value, const Arrays& source) {
                            return Arr::Fill(start, length, value, source.value_or(Values{}));
                        })
        .StaticFunction("Filter",
                        [](const Arrays& source, const lua::LuaFunction& predicate) {
                            return Arr::Filter(Need(source, "source"),
                                               Callback<bool, Value>(predicate));
                        })
        .StaticFunction("Map",
                        [](const Arrays& source, const lua::LuaFunction& callback) {
                            return Arr::Map(Need(source, "source"),
                                            Callback<Value, Value>(callback));
                        })
        .StaticFunction(
            "Reduce",
            [](const Arrays& source, const lua::LuaFunction& callback, const Value& initial) {
                // The callback's result is read as a text or nil, while its two arguments and the
                // initial value may be any script value.
                return Arr::Reduce(Need(source, "source"), Callback<Text, Value, Value>(callback),
                                   initial);
            })
        .StaticFunction("Pop",
                        [](const Arrays& source) {
                            // Pop shortens this copy, not the script's own table, so a caller that
                            // ignores the second result sees no change.
                            Values rest = Need(source, "source");
                            Value last = Arr::Pop(rest);
                            return std::tuple(std::move(last), std::move(rest));
                        })
        .StaticFunction("Push",
                        [](const Arrays& source, const Arrays& elements) {
                            Values pushed = Need(source, "source");
                            // Nil elements raise InvalidOperationError here, whereas Unshift
                            // reports the same mistake as ArgumentNullError through Need. The
                            // source is checked first, so it is the one reported when both are
                            // nil.
                            if (!elements) {
                                throw engine::InvalidOperationError("Arr.Push: elements is null");
                            }
                            const int length = Arr::Push(pushed, *elements);
                            return std::tuple(length, std::move(pushed));
                        })
        .StaticFunction("Slice",
                        [](const Arrays& source, int start, std::optional<int> length) {
                            return Arr::Slice(Need(source, "source"), start, length);
                        })
        .StaticFunction("Shift",
                        [](const Arrays& source) {
                            Values rest = Need(source, "source");
                            Value first = Arr::Shift(rest);
                            return std::tuple(std::move(first), std::move(rest));
                        })
        .StaticFunction("Unshift",
                        [](const Arrays& source, const Arrays& elements) {
                            Values unshifted = Need(source, "source");
                            // The length comes back first and the array second, the same order as
                            // for Push.
                            const int length = Arr::Unshift(unshifted, Need(elements, "elements"));
                            return std::tuple(length, std::move(unshifted));
                        })
        .StaticFunction("Reverse",
                        [](const Arrays& source, int start, std::optional<int> length) {
                            return Arr::Reverse(Need(source, "source"), start, length);
                        })
        .StaticFunction("IndexOf", [](const Arrays& source, const Arrays& match) {
            // Nil on either side is treated as an empty list instead of raising. SameValue is
            // passed in so that searching for 1 also finds 1.0.
            return Arr::IndexOf(source.value_or(Values{}), match.value_or(Values{}), &SameValue);
        });
}

void ExportStr(lua_State* L) {
    using Comparison = Str::StringComparison;
    // The PadTypes numbers are written out by hand, while those of StringComparison are taken from
    // the C++ enum. A change to the values of Str::PadTypes therefore has to be repeated here.
    lua::Class<Str>(L, "Str")
        .Enum("PadTypes", {{"Both", 0}, {"Left", 1}, {"Right", 2}})
        .Enum("StringComparison",
              {{"Ordinal", static_cast<int>(Comparison::Ordinal)},
               {"OrdinalIgnoreCase", static_cast<int>(Comparison::OrdinalIgnoreCase)}})
        .StaticFunction("Is",
                        [](const Text& pattern, const Text& value) {
                            // C++ does not fix the order in which the two arguments are evaluated,
                            // so when both are nil the error may name either one.
                            return Str::Is(Need(pattern, "pattern"), Need(value, "value"));
                        })
        .StaticFunction(
            "AsteriskWildcard",
            [](const Text& pattern) { return Str::AsteriskWildcard(Need(pattern, "pattern")); })
        .StaticFunction("Split", [](const Text& str,
                                    int length) { return Str::Split(Need(str, "str"), length); })
        .StaticFunction("Repeat",
                        [](const Text& str, int num) { return Str::Repeat(Need(str, "str"), num); })
        .StaticFunction("Shuffle",
                        [](const Text& str, std::optional<int> seed) {
                            return Str::Shuffle(Need(str, "str"), seed);
                        })
        // An empty or nil subStr raises argument-null naming it.
        .StaticFunction("SubstringCount",
                        [](const Text& str, const Text& subStr, std::optional<int> start,
                           std::optional<int> length, std::optional<Comparison> comparison) {
                            // The start defaults to 0 and the comparison to Ordinal, but length
                            // stays optional so that Str::SubstringCount can tell "not given" from
                            // a number.
                            return Str::SubstringCount(Need(str, "str"), subStr.value_or(""),
                                                       start.value_or(0), length,
                                                       comparison.value_or(Comparison::Ordinal));
                        })
        .StaticFunction("Reverse", [](const Text& str) { return Str::Reverse(Need(str, "str")); })
        // A nil padStr pads with spaces.
        .StaticFunction("Pad",
                        [](const Text& str, int length, const Text& padStr, Str::PadTypes type) {
                            return Str::Pad(Need(str, "str"), length, padStr.value_or(""), type);
                        })
        .StaticFunction("After",
                        [](const Text& str, const Text& search) {
                            return Str::After(Need(str, "str"), Need(search, "search"));
                        })
        .StaticFunction(
            "Contains",
            [](const Text& str, const std::optional<std::vector<std::string>>& needles) {
                // The list itself must be present; an empty list is passed on to Str::Contains.
                return Str::Contains(Need(str, "str"), Need(needles, "needles"));
            })
        // A nil replace removes the matches.
        .StaticFunction("Replace",
                        [](const std::optional<std::vector<std::string>>& matches,
                           const Text& replace, const Text& str) {
                            // The text being searched is the last parameter, not the first as in
                            // Contains or After; scripts depend on this order.
                            return Str::Replace(Need(matches, "matches"), replace.value_or(""),
                                                Need(str, "str"));
                        })
        .StaticFunction("ReplaceFirst",
                        [](const Text& match, const Text& replace, const Text& str) {
                            return Str::ReplaceFirst(Need(match, "match"), replace.value_or(""),
                                                     Need(str, "str"));
                        })
        .StaticFunction("ReplaceLast",
                        [](const Text& match, const Text& replace, const Text& str) {
                            return Str::ReplaceLast(Need(match, "match"), replace.value_or(""),
                                                    Need(str, "str"));
                        })
        .StaticFunction("Random", &Str::Random)
        // A nil str comes back as nil.
        .StaticFunction(
            "Truncate",
            [](const Text& str, int length, const Text& separator, const Text& mission) -> Text {
                if (!str) {
                    return std::nullopt;
                }
                // Separator and mission are handed over as optionals, so a nil stays distinct from
                // an empty text.
                return Str::Truncate(*str, length, separator, mission);
            });
}

// Guard.Requires(condition, kind): the kinds scripts may name.
using Requirement = void (*)(bool);
// Every instantiation of Guard::Requires has the same signature, which lets different error types
// share one array of plain function pointers. A row is all a new kind needs, since the lookup and
// the list of known names both walk this table.
constexpr std::pair<std::string_view, Requirement> REQUIREMENTS[] = {
    {"Error", &Guard::Requires<engine::Error>},
    {"ArgumentError", &Guard::Requires<engine::ArgumentError>},
    {"ArgumentNullError", &Guard::Requires<engine::ArgumentNullError>},
    {"ArgumentOutOfRangeError", &Guard::Requires<engine::ArgumentOutOfRangeError>},
    {"InvalidOperationError", &Guard::Requires<engine::InvalidOperationError>},
    {"KeyNotFoundError", &Guard::Requires<engine::KeyNotFoundError>},
    {"FormatError", &Guard::Requires<engine::FormatError>},
};

Requirement FindRequirement(std::string_view kind) {
    for (const auto& [name, requirement] : REQUIREMENTS) {
        // The match is exact, including case: "error" does not find "Error".
        if (name == kind) {
            return requirement;
        }
    }
    std::string known;
    for (const auto& entry : REQUIREMENTS) {
        // The separator depends on whether anything has been added yet, so the first name gets
        // none and the text starts "Error, ArgumentError, ArgumentNullError".
        known += known.empty() ? "" : ", ";
        known += entry.first;
    }
    throw engine::ArgumentError("Guard.Requires: unknown error kind '" + std::string(kind) +
                                "' (known: " + known + ")");
}

void ExportGuard(lua_State* L) {
    // Requires looks up the kind before it tests the condition, so a misspelt kind raises
    // ArgumentError even when the condition holds.
    lua::Class<Guard>(L, "Guard")
        .StaticFunction(
            "Requires",
            [](bool condition, const std::string& kind) { FindRequirement(kind)(condition); })
        .StaticFunction("NotEmptyOrNull",
                        [](const Text& value, const std::string& name) {
                            // Nil becomes an empty text and so raises the same error as one. The
                            // temporary string lives until the call has returned, long enough for
                            // the string_view that refers to it.
                            Guard::NotEmptyOrNull(value.value_or(""), name);
                        })
        .StaticFunction("NotNull", [](const Value& value,
                                      const std::string& name) { Guard::NotNull(value, name); })
        .StaticFunction("CountGreaterZero",
                        [](const std::optional<Values>& value, const std::string& name) {
                            // A nil list is turned into an empty one, which Guard then refuses
                            // under the same name.
                            Guard::CountGreaterZero(value.value_or(Values{}), name);
                        })
        .StaticFunction(
            "ElementNotEmptyOrNull",
            [](const std::optional<std::vector<std::string>>& value, const std::string& name) {
                // Nil has to be refused here: replaced by an empty list, it would pass, because
                // Guard's loop would find no element to object to.
                Guard::ElementNotEmptyOrNull(Need(value, name.c_str()), name);
            });
}

using Pairs = std::vector<std::pair<Value, Value>>;

// The pairs of `table` in its traversal order.
Pairs Snapshot(const lua::LuaTable& table) {
    lua_State* L = table.State();
    Pairs pairs;
    table.Push(L);
    // A nil key asks lua_next for the first pair; with it on top, the table sits at index -2.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // The key is now at -2 and the value at -1. The key must be read without converting it in
        // place, because lua_next continues from that same slot and a number turned into a string
        // would upset the traversal.
        pairs.emplace_back(lua::Stack<Value>::Get(L, -2), lua::Stack<Value>::Get(L, -1));
        // Removes the value only; the key stays as the starting point for the next step.
        lua_pop(L, 1);
    }
    // The last lua_next has already popped the key, so only the table is left to remove.
    lua_pop(L, 1);
    return pairs;
}

// Takes a single traversal step instead of copying the pairs, so the cost does not grow with the
// table.
bool IsEmpty(const lua::LuaTable& table) {
    lua_State* L = table.State();
    table.Push(L);
    lua_pushnil(L);
    const bool empty = lua_next(L, -2) == 0;
    // When there is no pair, lua_next pops the key and pushes nothing, leaving just the table.
    // Otherwise the table, a key and a value remain, hence three. A wrong count would unbalance
    // the Lua stack for the caller.
    lua_pop(L, empty ? 1 : 3);
    return empty;
}

void ExportCommonExtendtion(lua_State* L) {
    lua::Class<CommonExtendtion>(L, "CommonExtendtion")
        .StaticFunction("Foreach",
                        [](const lua::LuaTable& dic, const lua::LuaFunction& action) {
                            // A nil table or action is quietly ignored, unlike in SetValue, which
                            // raises for a nil table.
                            if (dic.IsNil() || action.IsNil()) {
                                return;
                            }
                            // Runs over a copy of the pairs, so the action may add keys to the
                            // table, which Lua does not allow during a lua_next traversal. A key
                            // removed by an earlier call is still visited with its old value.
                            for (const auto& [key, value] : Snapshot(dic)) {
                                action.Call<void>(key, value);
                            }
                        })
        .StaticFunction(
            "GetValue",
            [](const lua::LuaTable& dic, const Value& key) -> Value {
                // These cases give nil rather than an error, so a missing key raises only when the
                // table has some entry: GetValue({}, "a") returns nil, while GetValue({b = 1},
                // "a") raises. The nil test comes first because IsEmpty needs a real table to
                // push.
                if (dic.IsNil() || key.IsNull() || IsEmpty(dic)) {
                    return {};
                }
                Value value = dic.Get<Value>(key);
                // A Lua table cannot store nil, so a null result can only mean that the key is
                // absent.
                if (value.IsNull()) {
                    throw engine::KeyNotFoundError("The given key '" + key.ToString() +
                                                   "' was not present in the dictionary.");
                }
                return value;
            })
        .StaticFunction("GetValues",
                        [](const lua::LuaTable& dic) -> std::optional<Values> {
                            // An empty table yields nil, not an empty array, so scripts must test
                            // the result before taking its length.
                            if (dic.IsNil() || IsEmpty(dic)) {
                                return std::nullopt;
                            }
                            Values values;
                            for (auto& entry : Snapshot(dic)) {
                                // The snapshot belongs to this loop alone, so its values can be
                                // moved out instead of copied.
                                values.push_back(std::move(entry.second));
                            }
                            return values;
                        })
        .StaticFunction("SetValue",
                        [](const lua::LuaTable& dic, const Value& key, const Value& value) {
                            if (dic.IsNil()) {
                                throw engine::ArgumentNullError("dic");
                            }
                            // Lua itself refuses nil as a key in an assignment; checking first
                            // gives an error that names the parameter.
                            if (key.IsNull()) {
                                throw engine::ArgumentNullError("key");
                            }
                            // Writes into the script's own table, so the caller sees the change
                            // without a returned copy, unlike with the Arr functions.
                            dic.Set(key, value);
                        });
}

}  // namespace

// The exporters in the unnamed namespace cannot be called from other source files, so a new one
// added there takes effect only once it is called here.
void ExportUtil(lua_State* L) {
    ExportArr(L);
    ExportStr(L);
    ExportGuard(L);
    ExportCommonExtendtion(L);
    ExportUtilHelpers(L);
    ExportKilnExtendtions(L);
}
