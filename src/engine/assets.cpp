#include "engine/assets.h"

#include <stb_image.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "engine/errors.h"
#include "engine/template.h"

namespace engine {
namespace {

using Json = nlohmann::json;

std::string_view ExtensionOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    return path.substr(dot);
}

// The file name without extensions: "MessageBox" for "UI/MessageBox.prefab".
std::string NameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(file.substr(0, file.find('.')));
}

Json ParseRecord(const std::string& path, const std::string& text) {
    Json record;
    try {
        record = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw FormatError(path + ": not JSON: " + e.what());
    }
    if (!record.is_object()) {
        throw FormatError(path + ": not a JSON object");
    }
    return record;
}

// The members of `record`, refusing any not in `known`.
void CheckMembers(const std::string& path, const Json& record,
                  std::initializer_list<std::string_view> known) {
    for (const auto& [key, value] : record.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            throw FormatError(path + ": unknown member \"" + key + "\"");
        }
    }
}

std::string TextMember(const std::string& path, const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string() || found->get<std::string>().empty()) {
        throw FormatError(path + ": \"" + key + "\" is not a text");
    }
    return found->get<std::string>();
}

// An array of `min` to `max` numbers, as a vector whose missing components are zero.
std::optional<Vector4> NumbersOf(const Json& value, std::size_t min, std::size_t max) {
    if (!value.is_array() || value.size() < min || value.size() > max ||
        !std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); })) {
        return std::nullopt;
    }
    Vector4 vector(0.0f);
    for (std::size_t i = 0; i < value.size(); ++i) {
        vector[static_cast<int>(i)] = value[i].get<float>();
    }
    return vector;
}

template <class Value>
std::optional<Value> Find(const std::map<std::string, Value>& map, const std::string& name) {
    const auto found = map.find(name);
    return found != map.end() ? std::optional<Value>(found->second) : std::nullopt;
}

}  // namespace

AssetKind AssetKindOf(std::string_view path) {
    static const std::array<std::pair<std::string_view, AssetKind>, 11> KINDS = {{
        {".prefab", AssetKind::Template},
        {".txt", AssetKind::Text},
        {".json", AssetKind::Text},
        {".lua", AssetKind::Text},
        {".bytes", AssetKind::Text},
        {".png", AssetKind::Sprite},
        {".jpg", AssetKind::Sprite},
        {".mat", AssetKind::Material},
        {".shader", AssetKind::Shader},
        {".ogg", AssetKind::AudioClip},
        {".wav", AssetKind::AudioClip},
    }};
    const std::string_view extension = ExtensionOf(path);
    for (const auto& [known, kind] : KINDS) {
        if (extension == known) {
            return kind;
        }
    }
    return AssetKind::Object;
}

const char* AssetKindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Template:
            return "TemplateAsset";
        case AssetKind::Text:
            return "TextAsset";
        case AssetKind::Sprite:
            return "Sprite";
        case AssetKind::Material:
            return "Material";
        case AssetKind::Shader:
            return "Shader";
        case AssetKind::AudioClip:
            return "AudioClip";
        case AssetKind::Object:
            break;
    }
    return "Object";
}

Asset::Asset(std::string path, std::string bytes)
    : Object(NameOf(path)), m_path(std::move(path)), m_bytes(std::move(bytes)) {}

TemplateAsset::TemplateAsset(std::string path, std::string bytes)
    : Asset(std::move(path), std::move(bytes)) {
    ParseRecord(Path(), Text());
}

const ObjectTemplate& TemplateAsset::Form() const {
    if (m_form == nullptr) {
        m_form = std::make_shared<const ObjectTemplate>(Path(), Text());
    }
    return *m_form;
}

SceneObject* TemplateAsset::Instantiate(SceneObject* parent, AssetLoader* loader) const {
    return Form().Instantiate(parent, loader);
}

Sprite::Sprite(std::string path, std::string bytes, const std::optional<std::string>& meta)
    : Asset(std::move(path), std::move(bytes)) {
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(Bytes().data()),
                              static_cast<int>(Bytes().size()), &m_width, &m_height, &channels, 4);
    if (pixels == nullptr) {
        throw FormatError(Path() + ": not an image (" + stbi_failure_reason() + ")");
    }
    const auto size = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4;
    m_pixels.assign(pixels, pixels + size);
    stbi_image_free(pixels);
    if (meta) {
        ReadMeta(*meta);
    }
}

void Sprite::ReadMeta(const std::string& meta) {
    const std::string where = SpriteMetaPath(Path());
    const Json record = ParseRecord(where, meta);
    CheckMembers(where, record, {"pivot", "border"});
    if (record.contains("pivot")) {
        const auto pivot = NumbersOf(record["pivot"], 2, 2);
        if (!pivot) {
            throw FormatError(where + ": \"pivot\" is not two numbers");
        }
        m_pivot = {pivot->x, pivot->y};
    }
    if (record.contains("border")) {
        const auto border = NumbersOf(record["border"], 4, 4);
        if (!border || border->x < 0 || border->y < 0 || border->z < 0 || border->w < 0 ||
            border->x + border->z > static_cast<float>(m_width) ||
            border->y + border->w > static_cast<float>(m_height)) {
            throw FormatError(where + ": \"border\" is not four non-negative pixel counts (left, " +
                              "bottom, right, top) that fit the " + std::to_string(m_width) + "x" +
                              std::to_string(m_height) + " image");
        }
        m_border = *border;
    }
}

Material::Material(std::string path, std::string bytes) : Asset(std::move(path), std::move(bytes)) {
    const Json record = ParseRecord(Path(), Bytes());
    CheckMembers(Path(), record, {"shader", "properties"});
    m_shader = TextMember(Path(), record, "shader");
    const Json properties = record.value("properties", Json::object());
    if (!properties.is_object()) {
        throw FormatError(Path() + ": \"properties\" is not an object");
    }
    for (const auto& [name, value] : properties.items()) {
        if (value.is_number()) {
            m_floats[name] = value.get<float>();
        } else if (value.is_string()) {
            m_textures[name] = value.get<std::string>();
        } else if (const auto vector = NumbersOf(value, 2, 4)) {
            m_vectors[name] = *vector;
        } else {
            throw FormatError(Path() + ": property \"" + name +
                              "\" is not a number, two to four numbers or a texture path");
        }
    }
}

bool Material::HasProperty(const std::string& name) const {
    return m_floats.contains(name) || m_vectors.contains(name) || m_textures.contains(name);
}

std::optional<float> Material::GetFloat(const std::string& name) const {
    return Find(m_floats, name);
}

std::optional<Vector4> Material::GetVector(const std::string& name) const {
    return Find(m_vectors, name);
}

std::optional<std::string> Material::GetTexture(const std::string& name) const {
    return Find(m_textures, name);
}

Shader::Shader(std::string path, std::string bytes) : Asset(std::move(path), std::move(bytes)) {
    const Json record = ParseRecord(Path(), Bytes());
    CheckMembers(Path(), record, {"name", "properties"});
    m_shaderName = TextMember(Path(), record, "name");
    const Json properties = record.value("properties", Json::object());
    if (!properties.is_object()) {
        throw FormatError(Path() + ": \"properties\" is not an object");
    }
    for (const auto& [name, kind] : properties.items()) {
        static const std::array<std::string_view, 4> KINDS = {"Float", "Vector", "Color",
                                                              "Texture"};
        if (!kind.is_string() ||
            std::find(KINDS.begin(), KINDS.end(), kind.get<std::string>()) == KINDS.end()) {
            throw FormatError(Path() + ": property \"" + name +
                              "\" is not \"Float\", \"Vector\", \"Color\" or \"Texture\"");
        }
        m_properties[name] = kind.get<std::string>();
    }
}

std::shared_ptr<Asset> MakeAsset(const std::string& path, std::string bytes,
                                 const std::optional<std::string>& meta) {
    switch (AssetKindOf(path)) {
        case AssetKind::Template:
            return std::make_shared<TemplateAsset>(path, std::move(bytes));
        case AssetKind::Text:
            return std::make_shared<TextAsset>(path, std::move(bytes));
        case AssetKind::Sprite:
            return std::make_shared<Sprite>(path, std::move(bytes), meta);
        case AssetKind::Material:
            return std::make_shared<Material>(path, std::move(bytes));
        case AssetKind::Shader:
            return std::make_shared<Shader>(path, std::move(bytes));
        case AssetKind::AudioClip:
            return std::make_shared<AudioClip>(path, std::move(bytes));
        case AssetKind::Object:
            break;
    }
    return std::make_shared<Asset>(path, std::move(bytes));
}

std::string SpriteMetaPath(const std::string& imagePath) {
    return imagePath + ".meta";
}

}  // namespace engine
