#pragma once
// KilnSetting: typed access to the stored preferences (engine::Preferences), each operation a
// direct use of the store. Booleans are stored as the integers 1 and 0; objects as the Base64
// text of their binary object form (core/binary_object.h). Main thread.

#include <string>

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
};
