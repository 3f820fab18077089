// The grouping and ordering both writers of the script API reference share.

#include <algorithm>
#include <string_view>

#include "lua/api_reference.h"

namespace lua {
namespace {

std::string ParentPath(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(0, dot);
}

// The namespace of a class or enumeration: its path without the outer classes and itself.
std::string NamespaceOf(const ApiRecorder& api, const std::string& path) {
    std::string parent = ParentPath(path);
    while (!parent.empty() && api.Classes().contains(parent)) {
        parent = ParentPath(parent);
    }
    return parent;
}

// Events are registered as a pair of methods or of static functions.
bool CanPairAsEvent(ApiKind kind) {
    return kind == ApiKind::Method || kind == ApiKind::StaticFunction;
}

}  // namespace

std::vector<ApiNamespace> GroupByNamespace(const ApiRecorder& api) {
    std::map<std::string, ApiNamespace> namespaces;
    for (const auto& [path, cls] : api.Classes()) {
        ApiNamespace& space = namespaces[NamespaceOf(api, path)];
        space.classes.push_back(&cls);
    }
    for (const auto& entry : api.Enums()) {
        namespaces[NamespaceOf(api, entry.first)].enums.push_back(&entry);
    }
    std::vector<ApiNamespace> sorted;
    for (auto& [name, space] : namespaces) {
        space.name = name;
        sorted.push_back(std::move(space));
    }
    return sorted;
}

std::vector<ApiMember> ScriptMembers(const ApiClass& cls) {
    std::vector<ApiMember> members;
    std::vector<const ApiMember*> paired;
    for (const ApiMember& add : cls.members) {
        constexpr std::string_view prefix = "add_";
        if (!CanPairAsEvent(add.kind) || !add.name.starts_with(prefix) ||
            add.name.size() == prefix.size()) {
            continue;
        }
        const std::string event = add.name.substr(prefix.size());
        const auto remove = std::find_if(
            cls.members.begin(), cls.members.end(),
            [&](const ApiMember& m) { return m.kind == add.kind && m.name == "remove_" + event; });
        if (remove == cls.members.end()) {
            continue;
        }
        members.push_back(
            ApiMember{add.kind == ApiKind::Method ? ApiKind::Event : ApiKind::StaticEvent,
                      event,
                      {add.signatures.front(), remove->signatures.front()},
                      {},
                      {},
                      {}});
        paired.push_back(&add);
        paired.push_back(&*remove);
    }
    for (const ApiMember& member : cls.members) {
        if (std::find(paired.begin(), paired.end(), &member) == paired.end()) {
            members.push_back(member);
        }
    }
    std::stable_sort(members.begin(), members.end(), [](const ApiMember& a, const ApiMember& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
    });
    for (ApiMember& member : members) {
        member.entries = SortedEntries(member.entries);
    }
    return members;
}

ApiEntries SortedEntries(ApiEntries entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return entries;
}

}  // namespace lua
