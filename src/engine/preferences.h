#pragma once
// Preferences: the stored preferences, a persistent key-value store of integers, floats and
// texts. Main thread only.
//
// The store is the file "preferences.json" in the persistent store folder
// (Application::PersistentDataPath), read when first used. Changes stay in memory until Save,
// which writes the whole store atomically: a temporary file beside it is written, flushed and
// synced, then renamed over the store, so a crash leaves either the old or the new store.
//
// The file is JSON, one object per value type, each mapping keys to values:
//   {"ints": {"level": 3}, "floats": {"volume": 0.5}, "strings": {"HOTSERVERURL": "http://..."}}
// A key holds one value; setting it with another type replaces it. Floats that JSON cannot hold
// are written as the texts "NaN", "Infinity" and "-Infinity". A store file that cannot be read
// or parsed is reported in the log and the store starts empty; the file is left as it is until
// the next successful Save. A value that does not fit its type (an integer beyond int, a float
// beyond float, a value of another type) or a section that is not an object is skipped with a
// warning naming it, and every other value is kept (and written by the next Save).

#include <string>

namespace engine {

class Preferences {
public:
    // The value stored under `key`, or `defaultValue` when the key is absent or holds another
    // type.
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");

    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // Writes pending changes; nothing when there are none. Throws Error when the store cannot
    // be written (the file on disk is then unchanged and the changes stay pending).
    static void Save();

    // The store file of the current persistent store folder.
    static std::string FilePath();
    // Forgets the loaded store and its unsaved changes; the next use reads the file again (for a
    // changed persistent store folder, and for tests).
    static void Unload();
};

}  // namespace engine
