/*
 * Builds binary descriptor sets into one DescriptorPool and finds their types by name. Load builds
 * each file after its imports, records it in m_files and passes it to Restore, which makes the
 * types it defines visible again. FindMessage, FindEnum and Types all filter through m_removed, so
 * removing a type hides its name while its descriptor stays in the pool. Descriptors belong to
 * that pool, so the pointers handed out live only as long as the Schema.
 */
#include "lua/modules/pb/schema.h"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <climits>

namespace lua::pb {

namespace {

std::string_view StripDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    return name;
}

class Collector : public gpb::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& file, const std::string& element, const gpb::Message*,
                  ErrorLocation, const std::string& message) override {
        // Keeps the first error only, as "file: element: message", or "file: message" when no
        // element is named.
        if (text.empty()) {
            text = file + ": " + (element.empty() ? "" : element + ": ") + message;
        }
    }
    std::string text;
};

// Visits a message before those nested in it, at any depth. Map entries are nested types too, so
// they are visited as well.
template <class F>
void ForEachMessage(const gpb::Descriptor* type, const F& f) {
    f(type);
    for (int i = 0; i < type->nested_type_count(); ++i) {
        ForEachMessage(type->nested_type(i), f);
    }
}

// Every message and enum of a file, nested ones included.
template <class M, class E>
void ForEachType(const gpb::FileDescriptor* file, const M& onMessage, const E& onEnum) {
    for (int i = 0; i < file->enum_type_count(); ++i) {
        onEnum(file->enum_type(i));
    }
    for (int i = 0; i < file->message_type_count(); ++i) {
        ForEachMessage(file->message_type(i), [&](const gpb::Descriptor* type) {
            onMessage(type);
            for (int j = 0; j < type->enum_type_count(); ++j) {
                onEnum(type->enum_type(j));
            }
        });
    }
}

}  // namespace

std::string Schema::Load(std::string_view bytes) {
    // ParseFromArray takes its length as an int, so a larger size must be refused before the cast.
    if (bytes.size() > INT_MAX) {
        return "descriptor set too large";
    }
    gpb::FileDescriptorSet set;
    if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return "not a binary descriptor set";
    }
    // Files are built once their dependencies are: in passes, so that the order inside the set
    // does not matter and an import cycle cannot recurse.
    std::unordered_set<std::string> inSet;
    for (const auto& file : set.file()) {
        inSet.insert(file.name());
    }
    std::vector<bool> built(set.file_size(), false);
    for (bool progress = true; progress;) {
        progress = false;
        for (int i = 0; i < set.file_size(); ++i) {
            const gpb::FileDescriptorProto& proto = set.file(i);
            if (built[i]) {
                continue;
            }
            // With a importing b and the order a, b, the first pass builds b, the second a, and
            // the third makes no progress and ends the loop. A dependency outside the set does not
            // hold a file back: if the pool lacks it too, the build reports it.
            const bool ready = std::all_of(
                proto.dependency().begin(), proto.dependency().end(), [&](const std::string& d) {
                    return !inSet.count(d) || m_pool.FindFileByName(d) != nullptr;
                });
            if (!ready) {
                continue;
            }
            Collector errors;
            const gpb::FileDescriptor* file = m_pool.BuildFileCollectingErrors(proto, &errors);
            // A failure ends the load at once; files built earlier in this call stay loaded.
            if (!file) {
                return errors.text.empty() ? proto.name() + ": invalid file" : errors.text;
            }
            // For a file already loaded with the same content the pool returns the existing
            // descriptor, which must not be listed twice in Types.
            if (std::find(m_files.begin(), m_files.end(), file) == m_files.end()) {
                m_files.push_back(file);
            }
            Restore(file);
            built[i] = true;
            progress = true;
        }
    }
    // A file still unbuilt waits for itself, for a cycle or for a file that depends on one; the
    // first in set order is named.
    for (int i = 0; i < set.file_size(); ++i) {
        if (!built[i]) {
            return set.file(i).name() + ": import cycle";
        }
    }
    return {};
}

void Schema::Restore(const gpb::FileDescriptor* file) {
    if (m_removed.empty()) {
        return;
    }
    ForEachType(
        file, [&](const gpb::Descriptor* t) { m_removed.erase(t->full_name()); },
        [&](const gpb::EnumDescriptor* t) { m_removed.erase(t->full_name()); });
}

const gpb::Descriptor* Schema::FindMessage(std::string_view name) const {
    // m_removed and the pool both hold names without the leading dot, so the name is stripped
    // before either is asked.
    const std::string full(StripDot(name));
    const gpb::Descriptor* type = m_pool.FindMessageTypeByName(full);
    return type && Visible(full) ? type : nullptr;
}

const gpb::EnumDescriptor* Schema::FindEnum(std::string_view name) const {
    const std::string full(StripDot(name));
    const gpb::EnumDescriptor* type = m_pool.FindEnumTypeByName(full);
    return type && Visible(full) ? type : nullptr;
}

void Schema::Remove(std::string_view name) {
    // Unknown names are accepted too; loading a file that defines the type erases the entry again.
    m_removed.insert(std::string(StripDot(name)));
}

const std::vector<const gpb::FieldDescriptor*>& Schema::Fields(const gpb::Descriptor* type) {
    // Sorted once per descriptor, then reused. The returned reference survives later calls, since
    // unordered_map does not move its elements when it grows.
    auto [it, added] = m_fields.try_emplace(type);
    if (added) {
        for (int i = 0; i < type->field_count(); ++i) {
            it->second.push_back(type->field(i));
        }
        std::sort(it->second.begin(), it->second.end(),
                  [](auto* a, auto* b) { return a->number() < b->number(); });
    }
    return it->second;
}

std::vector<Schema::TypeInfo> Schema::Types() const {
    std::vector<TypeInfo> types;
    for (const gpb::FileDescriptor* file : m_files) {
        ForEachType(
            file,
            [&](const gpb::Descriptor* t) {
                if (Visible(t->full_name())) {
                    types.push_back({"." + t->full_name(), t->name(),
                                     t->options().map_entry() ? "map" : "message"});
                }
            },
            [&](const gpb::EnumDescriptor* t) {
                if (Visible(t->full_name())) {
                    types.push_back({"." + t->full_name(), t->name(), "enum"});
                }
            });
    }
    return types;
}

}  // namespace lua::pb
