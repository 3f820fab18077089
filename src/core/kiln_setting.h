#pragma once
// KilnSetting: typed access to the stored preferences (engine::Preferences), each operation a
// direct use of the store. Booleans are stored as the integers 1 and 0; objects as the Base64
// text of their binary object form (core/binary_object.h). Main thread.

#include <memory>
#include <string>
#include <typeinfo>

#include "core/binary_object.h"

class KilnSetting {
public:
    // Writes pending changes to storage.
    static void Save();
    static bool Has(const std::string& key);
    static void Remove(const std::string& key);

    // The stored integer != 0; the default when absent.
    static bool GetBool(const std::string& key, bool defaultValue);
    static void SetBool(const std::string& key, bool val);
    static int GetInt(const std::string& key, int defaultValue);
    static void SetInt(const std::string& key, int val);
    static float GetFloat(const std::string& key, float defaultValue);
    static void SetFloat(const std::string& key, float val);
    static std::string GetString(const std::string& key, const std::string& defaultValue);
    static void SetString(const std::string& key, const std::string& val);

    template <class T>
    static void SetObject(const std::string& key, const T& obj) {
        BinaryObjectWriter out;
        BinaryObjectFormat<T>::Write(out, obj);
        SetString(key, BinaryObject::ToBase64(out.Bytes()));
    }
    // The default when the key is absent; a stored text that is not an object of type T raises
    // engine::FormatError.
    template <class T>
    static T GetObject(const std::string& key, T defaultValue) {
        if (!Has(key)) {
            return defaultValue;
        }
        BinaryObjectReader in(BinaryObject::FromBase64(GetString(key, "")));
        T value = BinaryObjectFormat<T>::Read(in);
        in.End();
        return value;
    }

    // Objects of a type known only at run time (scripts name it by its class table): the types
    // registered with RegisterObjectType, stored as SetObject<T> stores them.
    struct ObjectType {
        void (*write)(BinaryObjectWriter& out, const void* obj);
        std::shared_ptr<void> (*read)(BinaryObjectReader& in);
    };
    template <class T>
    static void RegisterObjectType() {
        AddObjectType(typeid(T),
                      ObjectType{[](BinaryObjectWriter& out, const void* obj) {
                                     BinaryObjectFormat<T>::Write(out, *static_cast<const T*>(obj));
                                 },
                                 [](BinaryObjectReader& in) -> std::shared_ptr<void> {
                                     return std::make_shared<T>(BinaryObjectFormat<T>::Read(in));
                                 }});
    }
    // Null for a type that was not registered.
    static const ObjectType* FindObjectType(const std::type_info& type);
    static void SetObject(const std::string& key, const ObjectType& type, const void* obj);
    // Null when the key is absent; FormatError as GetObject<T>.
    static std::shared_ptr<void> GetObject(const std::string& key, const ObjectType& type);

private:
    static void AddObjectType(const std::type_info& type, ObjectType format);
};
