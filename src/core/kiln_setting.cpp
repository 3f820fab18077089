/*
 * Forwards typed reads and writes to the preference store. Objects whose type is known only at run
 * time take a longer path: registration puts a pair of write and read functions into a table keyed
 * by type, FindObjectType looks the pair up, and the untyped SetObject and GetObject use it to
 * convert between the object and its stored text.
 */
#include "core/kiln_setting.h"

#include <typeindex>
#include <unordered_map>

#include "engine/preferences.h"

using engine::Preferences;

namespace {

// A function-local static is built on first use, so types can be registered during static
// initialization too.
std::unordered_map<std::type_index, KilnSetting::ObjectType>& ObjectTypes() {
    static std::unordered_map<std::type_index, KilnSetting::ObjectType> types;
    return types;
}

}  // namespace

void KilnSetting::Save() {
    Preferences::Save();
}

bool KilnSetting::Has(const std::string& key) {
    return Preferences::HasKey(key);
}

void KilnSetting::Remove(const std::string& key) {
    Preferences::DeleteKey(key);
}

bool KilnSetting::GetBool(const std::string& key, bool defaultValue) {
    return Preferences::GetInt(key, defaultValue ? 1 : 0) != 0;
}

void KilnSetting::SetBool(const std::string& key, bool val) {
    Preferences::SetInt(key, val ? 1 : 0);
}

int KilnSetting::GetInt(const std::string& key, int defaultValue) {
    return Preferences::GetInt(key, defaultValue);
}

void KilnSetting::SetInt(const std::string& key, int val) {
    Preferences::SetInt(key, val);
}

float KilnSetting::GetFloat(const std::string& key, float defaultValue) {
    return Preferences::GetFloat(key, defaultValue);
}

void KilnSetting::SetFloat(const std::string& key, float val) {
    Preferences::SetFloat(key, val);
}

std::string KilnSetting::GetString(const std::string& key, const std::string& defaultValue) {
    return Preferences::GetString(key, defaultValue);
}

void KilnSetting::SetString(const std::string& key, const std::string& val) {
    Preferences::SetString(key, val);
}

void KilnSetting::AddObjectType(const std::type_info& type, ObjectType format) {
    ObjectTypes().insert_or_assign(type, format);
}

const KilnSetting::ObjectType* KilnSetting::FindObjectType(const std::type_info& type) {
    const auto found = ObjectTypes().find(type);
    // The pointer stays good while more types are added, since rehashing an unordered_map does not
    // move its elements; registering the type again changes the entry it points to.
    return found == ObjectTypes().end() ? nullptr : &found->second;
}

void KilnSetting::SetObject(const std::string& key, const ObjectType& type, const void* obj) {
    BinaryObjectWriter out;
    type.write(out, obj);
    SetString(key, BinaryObject::ToBase64(out.Bytes()));
}

std::shared_ptr<void> KilnSetting::GetObject(const std::string& key, const ObjectType& type) {
    // An absent key is settled here, before any decoding is tried.
    if (!Has(key)) {
        return nullptr;
    }
    BinaryObjectReader in(BinaryObject::FromBase64(GetString(key, "")));
    std::shared_ptr<void> value = type.read(in);
    in.End();
    return value;
}
