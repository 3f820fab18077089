#include "engine/asset_package.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/errors.h"

namespace engine {
namespace {

std::string NameOf(std::string_view entry) {
    const auto slash = entry.rfind('/');
    const auto dot = entry.find('.', slash == std::string_view::npos ? 0 : slash + 1);
    return std::string(entry.substr(0, dot));
}

[[noreturn]] void NotAPackage(const std::string& source, zip_error_t* error) {
    std::string reason = zip_error_strerror(error);
    zip_error_fini(error);
    throw FormatError("not an asset package: " + source + " (" + reason + ")");
}

}  // namespace

std::shared_ptr<AssetPackage> AssetPackage::LoadFromFile(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        return nullptr;
    }
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        NotAPackage(path, &error);
    }
    return std::shared_ptr<AssetPackage>(new AssetPackage(archive, path, {}));
}

std::shared_ptr<AssetPackage> AssetPackage::LoadFromMemory(std::vector<std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        if (source != nullptr) {
            zip_source_free(source);
        }
        NotAPackage("memory", &error);
    }
    zip_error_fini(&error);
    return std::shared_ptr<AssetPackage>(new AssetPackage(archive, "memory", std::move(bytes)));
}

AssetPackage::AssetPackage(zip* archive, std::string source, std::vector<std::uint8_t> bytes)
    : m_archive(archive), m_source(std::move(source)), m_bytes(std::move(bytes)) {
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), 0);
        if (entry != nullptr && *entry != '\0' && entry[std::strlen(entry) - 1] != '/') {
            m_byName.emplace(NameOf(entry), i);  // the first entry of a name wins
        }
    }
}

AssetPackage::~AssetPackage() {
    Unload();
}

std::vector<std::string> AssetPackage::GetAllAssetNames() const {
    std::vector<std::pair<std::int64_t, std::string>> ordered;
    for (const auto& [name, index] : m_byName) {
        ordered.emplace_back(index, name);
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> names;
    for (auto& [index, name] : ordered) {
        names.push_back(std::move(name));
    }
    return names;
}

bool AssetPackage::Contains(std::string_view name) const {
    return Locate(name).has_value();
}

std::optional<std::int64_t> AssetPackage::Locate(std::string_view name) const {
    if (m_archive == nullptr) {
        return std::nullopt;
    }
    if (const auto found = m_byName.find(name); found != m_byName.end()) {
        return found->second;
    }
    const zip_int64_t exact = zip_name_locate(m_archive, std::string(name).c_str(), 0);
    return exact >= 0 ? std::optional<std::int64_t>(exact) : std::nullopt;
}

std::optional<std::string> AssetPackage::LoadAsset(std::string_view name) const {
    const auto index = Locate(name);
    if (!index) {
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(*index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
        throw FormatError("unreadable asset " + std::string(name) + " in " + m_source);
    }
    zip_file_t* file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(*index), 0);
    if (file == nullptr) {
        throw FormatError("unreadable asset " + std::string(name) + " in " + m_source + ": " +
                          zip_strerror(m_archive));
    }
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (read != static_cast<zip_int64_t>(stat.size)) {
        throw FormatError("truncated asset " + std::string(name) + " in " + m_source);
    }
    return bytes;
}

void AssetPackage::Unload() {
    if (m_archive != nullptr) {
        zip_discard(m_archive);
        m_archive = nullptr;
    }
    m_byName.clear();
}

}  // namespace engine
