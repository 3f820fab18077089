#pragma once
// The types loaded into one "pb" module: libprotobuf's DescriptorPool built from binary
// descriptor sets, with lookups by the names scripts use (".pkg.Msg" or "pkg.Msg").

#include <google/protobuf/descriptor.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lua::pb {

namespace gpb = google::protobuf;

class Schema {
public:
    // Adds the files of a serialized FileDescriptorSet. Files already loaded with the same
    // content are accepted again. Returns an empty text on success, else what went wrong.
    std::string Load(std::string_view bytes);

    // Types by name, with or without the leading dot; nullptr when unknown or removed.
    const gpb::Descriptor* FindMessage(std::string_view name) const;
    const gpb::EnumDescriptor* FindEnum(std::string_view name) const;
    // Removes one type from the lookups. Fields of other messages that use it keep working.
    void Remove(std::string_view name);

    // A message's fields in field-number order, the order they are encoded in.
    const std::vector<const gpb::FieldDescriptor*>& Fields(const gpb::Descriptor* type);

    // Every visible type: messages (map entries included) and enums, in load order.
    struct TypeInfo {
        std::string name;  // with the leading dot
        std::string basename;
        const char* kind;  // "message", "map" or "enum"
    };
    std::vector<TypeInfo> Types() const;

private:
    bool Visible(const std::string& fullName) const { return !m_removed.count(fullName); }
    void Restore(const gpb::FileDescriptor* file);

    gpb::DescriptorPool m_pool;
    std::vector<const gpb::FileDescriptor*> m_files;
    std::unordered_set<std::string> m_removed;
    std::unordered_map<const gpb::Descriptor*, std::vector<const gpb::FieldDescriptor*>> m_fields;
};

}  // namespace lua::pb
