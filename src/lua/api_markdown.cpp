// The Markdown form of the script API reference.

#include <cctype>
#include <sstream>

#include "engine/type_registry.h"
#include "lua/api_reference.h"

namespace lua {
namespace {

// A code span for a table cell: '|' would end the cell.
std::string Code(const std::string& text) {
    std::string cell;
    for (const char c : text) {
        if (c == '|') {
            cell += '\\';
        }
        cell += c;
    }
    return text.find('`') == std::string::npos ? "`" + cell + "`" : "`` " + cell + " ``";
}

// The anchor GitHub gives a heading: lower case, without punctuation, spaces as '-'.
std::string Anchor(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(byte));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

std::string Link(const std::string& text, const std::string& heading) {
    return "[" + text + "](#" + Anchor(heading) + ")";
}

std::string NamespaceHeading(const ApiNamespace& space) {
    return space.name.empty() ? "Global namespace" : "Namespace " + space.name;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

// "(integer, string?, ...) -> boolean, string"
std::string Call(const ApiSignature& signature, bool withResults) {
    std::vector<std::string> params = signature.params;
    if (signature.variadic) {
        params.emplace_back("...");
    }
    std::string text = "(" + Joined(params) + ")";
    if (withResults && !signature.results.empty()) {
        text += " -> " + Joined(signature.results);
    }
    return text;
}

std::string EntriesText(const ApiEntries& entries) {
    std::vector<std::string> items;
    for (const auto& [name, value] : entries) {
        items.push_back(Code(name + " = " + std::to_string(value)));
    }
    return Joined(items);
}

// The property's type; a writer that takes another type adds it.
std::string PropertyType(const ApiMember& member) {
    const ApiSignature reader = member.signatures.front()();
    std::string type = reader.results.empty() ? "nil" : reader.results.front();
    if (member.Writable()) {
        const ApiSignature writer = member.signatures.back()();
        if (!writer.params.empty() && writer.params.front() != type) {
            type += " (set: " + writer.params.front() + ")";
        }
    }
    return type;
}

struct Row {
    std::string lua;
    std::string kind;
};

void AddRows(const ApiClass& cls, const ApiMember& member, std::vector<Row>& rows) {
    const std::string& path = cls.path;
    const char* access = member.Writable() ? "" : ", read-only";
    switch (member.kind) {
        case ApiKind::Constructor:
            for (ApiDescriber describe : member.signatures) {
                rows.push_back({Code(path + Call(describe(), false)), "constructor"});
            }
            return;
        case ApiKind::Constant:
            rows.push_back({Code(path + "." + member.name +
                                 (member.value.empty() ? "" : " = " + member.value)),
                            "constant, " + member.type});
            return;
        case ApiKind::Enum:
            rows.push_back(
                {Code(path + "." + member.name) + ": " + EntriesText(member.entries), "enum"});
            return;
        case ApiKind::StaticField:
        case ApiKind::StaticProperty:
            rows.push_back({Code(path + "." + member.name + ": " + PropertyType(member)),
                            std::string(member.kind == ApiKind::StaticField ? "static field"
                                                                            : "static property") +
                                access});
            return;
        case ApiKind::StaticFunction:
        case ApiKind::Method:
            for (ApiDescriber describe : member.signatures) {
                const std::string owner = member.kind == ApiKind::Method ? "obj:" : path + ".";
                rows.push_back({Code(owner + member.name + Call(describe(), true)),
                                member.kind == ApiKind::Method ? "method" : "static function"});
            }
            return;
        case ApiKind::Operator:
            for (ApiDescriber describe : member.signatures) {
                rows.push_back({Code(member.name + Call(describe(), true)), "operator"});
            }
            return;
        case ApiKind::Field:
        case ApiKind::Property:
            rows.push_back(
                {Code("obj." + member.name + ": " + PropertyType(member)),
                 std::string(member.kind == ApiKind::Field ? "field" : "property") + access});
            return;
        case ApiKind::Event:
        case ApiKind::StaticEvent: {
            const std::string owner = member.kind == ApiKind::Event ? "obj:" : path + ".";
            const ApiSignature add = member.signatures.front()();
            const std::string handler = add.params.empty() ? "function" : add.params.front();
            rows.push_back({Code(owner + "add_" + member.name + "(handler)") + ", " +
                                Code(owner + "remove_" + member.name + "(handler)") +
                                "; handler: " + Code(handler),
                            member.kind == ApiKind::Event ? "event" : "static event"});
            return;
        }
    }
}

// The stored fields that object templates may set on the class, from the type registry.
void WriteTemplateFields(std::ostream& out, const ApiClass& cls) {
    const auto dot = cls.path.rfind('.');
    const engine::TypeInfo* type =
        engine::FindType(dot == std::string::npos ? cls.path : cls.path.substr(dot + 1));
    if (type == nullptr || type->path != cls.path || type->Fields().empty()) {
        return;
    }
    out << "Template fields ([object templates](templates.md)):";
    const char* separator = " ";
    for (const engine::FieldInfo& field : type->Fields()) {
        out << separator << "`" << field.name << "` ("
            << (field.reference ? field.reference->name : field.kind) << ")";
        separator = ", ";
    }
    out << ".\n\n";
}

void WriteClass(std::ostream& out, const ApiClass& cls) {
    out << "### " << cls.path << "\n\n";
    if (!cls.base.empty()) {
        out << "Base class: " << Link(cls.base, cls.base) << "\n\n";
    }
    WriteTemplateFields(out, cls);
    std::vector<Row> rows;
    for (const ApiMember& member : ScriptMembers(cls)) {
        AddRows(cls, member, rows);
    }
    if (rows.empty()) {
        out << "No members of its own.\n\n";
        return;
    }
    out << "| Lua | Kind |\n|---|---|\n";
    for (const Row& row : rows) {
        out << "| " << row.lua << " | " << row.kind << " |\n";
    }
    out << "\n";
}

}  // namespace

void WriteMarkdownReference(std::ostream& stream, const ApiRecorder& api) {
    const std::vector<ApiNamespace> namespaces = GroupByNamespace(api);
    std::ostringstream out;
    out << "## Contents\n\n";
    for (const ApiNamespace& space : namespaces) {
        out << "- "
            << Link(space.name.empty() ? "Global namespace" : space.name, NamespaceHeading(space))
            << "\n";
    }
    out << "\n";
    for (const ApiNamespace& space : namespaces) {
        out << "## " << NamespaceHeading(space) << "\n\n";
        std::vector<std::string> links;
        for (const ApiClass* cls : space.classes) {
            links.push_back(Link(cls->path, cls->path));
        }
        for (const auto* entry : space.enums) {
            links.push_back(Link(entry->first, entry->first));
        }
        out << Joined(links) << "\n\n";
        for (const ApiClass* cls : space.classes) {
            WriteClass(out, *cls);
        }
        for (const auto* entry : space.enums) {
            out << "### " << entry->first
                << "\n\nEnumeration: " << EntriesText(SortedEntries(entry->second)) << "\n\n";
        }
    }
    // Blocks end with a blank line; the text ends with one line end.
    std::string text = std::move(out).str();
    text.erase(text.find_last_not_of('\n') + 1);
    stream << text << "\n";
}

}  // namespace lua
