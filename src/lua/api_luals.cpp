// The script API as annotation stubs for the Lua language server: `---@meta` files that declare
// every class table with its fields, constructors (as `---@overload` of the class), enumerations,
// constants and functions, so an editor that loads them completes and checks scripts.

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string_view>

#include "lua/api_reference.h"

namespace lua {
namespace {

bool IsIdentifier(std::string_view name) {
    static const std::set<std::string_view> keywords = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) ||
        keywords.contains(name)) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// `owner.name`, or `owner["name"]` for a name that is no identifier.
std::string MemberPath(const std::string& owner, const std::string& name) {
    return IsIdentifier(name) ? owner + "." + name : owner + "[\"" + name + "\"]";
}

std::string FieldName(const std::string& name) {
    return IsIdentifier(name) ? name : "[\"" + name + "\"]";
}

std::string PropertyType(const ApiMember& member) {
    const ApiSignature reader = member.signatures.front()();
    return reader.results.empty() ? "nil" : reader.results.front();
}

// The description of a field: whether it is the class table's and whether scripts may set it.
std::string FieldNote(const ApiMember& member) {
    const bool isStatic =
        member.kind == ApiKind::StaticField || member.kind == ApiKind::StaticProperty;
    std::string note = isStatic ? "static" : "";
    if (!member.Writable()) {
        note += isStatic ? ", read-only" : "read-only";
    }
    return note.empty() ? note : " " + note;
}

bool IsFieldKind(ApiKind kind) {
    return kind == ApiKind::StaticField || kind == ApiKind::StaticProperty ||
           kind == ApiKind::Field || kind == ApiKind::Property;
}

void WriteEntries(std::ostream& out, const std::string& path, const ApiEntries& entries) {
    out << "---@enum " << path << "\n" << path << " = {\n";
    for (const auto& [name, value] : entries) {
        out << "    " << FieldName(name) << " = " << value << ",\n";
    }
    out << "}\n\n";
}

// A function with its first overload as parameters and results, the others as overloads.
void WriteFunction(std::ostream& out, const std::string& owner, const std::string& name,
                   bool method, const std::vector<ApiDescriber>& overloads,
                   const char* description = nullptr) {
    if (description != nullptr) {
        out << "--- " << description << "\n";
    }
    const ApiSignature first = overloads.front()();
    std::string params;
    for (std::size_t i = 0; i < first.params.size(); ++i) {
        const std::string param = "arg" + std::to_string(i + 1);
        out << "---@param " << param << " " << first.params[i] << "\n";
        params += (i == 0 ? "" : ", ") + param;
    }
    if (first.variadic) {
        out << "---@param ... any\n";
        params += params.empty() ? "..." : ", ...";
    }
    for (const std::string& result : first.results) {
        out << "---@return " << result << "\n";
    }
    for (std::size_t i = 1; i < overloads.size(); ++i) {
        const ApiSignature other = overloads[i]();
        out << "---@overload " << FunTypeName(other.params, other.results, other.variadic) << "\n";
    }
    if (IsIdentifier(name)) {
        out << "function " << owner << (method ? ":" : ".") << name << "(" << params << ") end\n\n";
    } else {
        out << MemberPath(owner, name) << " = function(" << (method ? "self" : "")
            << (method && !params.empty() ? ", " : "") << params << ") end\n\n";
    }
}

// The arithmetic metamethods whose left operand is the class, as the language server writes
// them ("---@operator add(Vector3): Vector3"); equality and text need no annotation.
void WriteOperator(std::ostream& out, const std::string& path, const ApiMember& member) {
    static const char* const arithmetic[] = {"__add", "__sub", "__mul",  "__div",    "__unm",
                                             "__mod", "__pow", "__idiv", "__concat", "__len"};
    if (std::find(std::begin(arithmetic), std::end(arithmetic), member.name) ==
        std::end(arithmetic)) {
        return;
    }
    const std::string name = member.name.substr(2);
    for (ApiDescriber describe : member.signatures) {
        const ApiSignature signature = describe();
        if (signature.params.empty() || signature.params.front() != path ||
            signature.results.size() != 1) {
            continue;
        }
        out << "---@operator " << name;
        if (name != "unm" && name != "len" && signature.params.size() > 1) {
            out << "(" << signature.params[1] << ")";
        }
        out << ": " << signature.results.front() << "\n";
    }
}

void WriteClass(std::ostream& out, const ApiClass& cls) {
    const std::vector<ApiMember> members = ScriptMembers(cls);
    out << "---@class " << cls.path << (cls.base.empty() ? "" : ": " + cls.base) << "\n";
    for (const ApiMember& member : members) {
        if (IsFieldKind(member.kind)) {
            out << "---@field " << FieldName(member.name) << " " << PropertyType(member)
                << FieldNote(member) << "\n";
        } else if (member.kind == ApiKind::Constant && member.value.empty()) {
            out << "---@field " << FieldName(member.name) << " " << member.type << " constant\n";
        } else if (member.kind == ApiKind::Operator) {
            WriteOperator(out, cls.path, member);
        } else if (member.kind == ApiKind::Constructor) {
            for (ApiDescriber describe : member.signatures) {
                const ApiSignature signature = describe();
                out << "---@overload "
                    << FunTypeName(signature.params, {cls.path}, signature.variadic) << "\n";
            }
        }
    }
    out << cls.path << " = {}\n\n";

    for (const ApiMember& member : members) {
        switch (member.kind) {
            case ApiKind::Constant:
                if (!member.value.empty()) {
                    out << MemberPath(cls.path, member.name) << " = " << member.value << "\n\n";
                }
                break;
            case ApiKind::Enum:
                WriteEntries(out, MemberPath(cls.path, member.name), member.entries);
                break;
            case ApiKind::Method:
            case ApiKind::StaticFunction:
                WriteFunction(out, cls.path, member.name, member.kind == ApiKind::Method,
                              member.signatures);
                break;
            case ApiKind::Event:
            case ApiKind::StaticEvent: {
                const bool method = member.kind == ApiKind::Event;
                const std::string adds = "Adds a handler of the event " + member.name + ".";
                const std::string removes = "Removes a handler of the event " + member.name + ".";
                WriteFunction(out, cls.path, "add_" + member.name, method,
                              {member.signatures.front()}, adds.c_str());
                WriteFunction(out, cls.path, "remove_" + member.name, method,
                              {member.signatures.back()}, removes.c_str());
                break;
            }
            default:
                break;
        }
    }
}

// Declares the tables of a namespace path ("a.b": a, then a.b).
void WriteNamespaceTables(std::ostream& out, const std::string& name) {
    for (std::size_t dot = name.find('.');; dot = name.find('.', dot + 1)) {
        out << name.substr(0, dot) << " = {}\n";
        if (dot == std::string::npos) {
            break;
        }
    }
    out << "\n";
}

}  // namespace

std::map<std::string, std::string> LuaLsStubs(const ApiRecorder& api) {
    std::map<std::string, std::string> files;
    for (const ApiNamespace& space : GroupByNamespace(api)) {
        std::ostringstream out;
        out << "---@meta\n-- The Kiln script API, "
            << (space.name.empty() ? "global namespace" : "namespace " + space.name)
            << ". Generated by `kiln api --luals`; do not edit.\n\n";
        if (!space.name.empty()) {
            WriteNamespaceTables(out, space.name);
        }
        for (const ApiClass* cls : space.classes) {
            WriteClass(out, *cls);
        }
        for (const auto* entry : space.enums) {
            WriteEntries(out, entry->first, SortedEntries(entry->second));
        }
        std::string text = std::move(out).str();
        text.erase(text.find_last_not_of('\n') + 1);
        files[(space.name.empty() ? "global" : space.name) + ".lua"] = text + "\n";
    }
    return files;
}

}  // namespace lua
