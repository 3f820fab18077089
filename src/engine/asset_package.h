#pragma once
// AssetPackage: a ".kiln3d" asset package, a zip archive of named assets. An asset's name is its
// entry path without extensions ("UI/Boot/BootLoading" for "UI/Boot/BootLoading.prefab",
// "Main" for "Main.lua.txt"); the extension tells its kind. Packages open from a file or from
// bytes and are read on the main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace engine {

class AssetPackage {
public:
    // Null when the file does not exist; FormatError when it is not a package.
    static std::shared_ptr<AssetPackage> LoadFromFile(const std::string& path);
    // FormatError when the bytes are not a package.
    static std::shared_ptr<AssetPackage> LoadFromMemory(std::vector<std::uint8_t> bytes);

    ~AssetPackage();
    AssetPackage(const AssetPackage&) = delete;
    AssetPackage& operator=(const AssetPackage&) = delete;

    // The names of the assets, in entry order.
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(std::string_view name) const;
    // The bytes of the asset `name` (or of the entry with exactly that path); nothing when the
    // package has no such asset.
    std::optional<std::string> LoadAsset(std::string_view name) const;
    // The package closes; later loads find nothing.
    void Unload();

    const std::string& Source() const { return m_source; }

private:
    AssetPackage(zip* archive, std::string source, std::vector<std::uint8_t> bytes);
    std::optional<std::int64_t> Locate(std::string_view name) const;

    zip* m_archive;
    std::string m_source;
    std::vector<std::uint8_t> m_bytes;  // the archive itself when opened from memory
    std::map<std::string, std::int64_t, std::less<>> m_byName;
};

}  // namespace engine
