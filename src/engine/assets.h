#pragma once
// The asset kinds the asset loader makes, chosen by the path's extension (AssetKindOf):
//   ".prefab"                         TemplateAsset  an object template (JSON text)
//   ".txt" ".json" ".lua" ".bytes"    TextAsset      text and bytes as stored
//   ".png" ".jpg"                     Sprite         decoded RGBA pixels, pivot, nine-slice borders
//   ".mat"                            Material       shader name and properties (JSON record)
//   ".shader"                         Shader         shader name and property kinds (JSON record)
//   ".ogg" ".wav"                     AudioClip      the encoded bytes (decoded by the sound layer)
//   anything else                     Asset          the bytes
// Assets are engine objects named after their file without extensions ("MessageBox" for
// "mainshell/UI/MessageBox.prefab"), so scripts hold them as handles that read as null once
// the loader has unloaded them.
//
// Sprite settings come from an optional sidecar file beside the image, "<image path>.meta":
//   {"pivot": [0.5, 0.5], "border": [left, bottom, right, top]}
// The pivot is a fraction of the size (default the centre); the borders are pixels (default
// none) and may not overlap. Records that do not parse raise FormatError naming the path.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {

enum class AssetKind { Object, Template, Text, Sprite, Material, Shader, AudioClip };

// The kind an asset path loads as, by its extension (compared exactly, case-sensitive).
AssetKind AssetKindOf(std::string_view path);
// "Object", "TemplateAsset", "TextAsset", ...: the class name of a kind.
const char* AssetKindName(AssetKind kind);

// A generic asset: its path and bytes.
class Asset : public Object {
public:
    Asset(std::string path, std::string bytes);

    virtual AssetKind Kind() const { return AssetKind::Object; }
    // Whether this asset answers a load of `kind` (the generic kind matches every asset).
    bool Is(AssetKind kind) const { return kind == AssetKind::Object || kind == Kind(); }
    const std::string& Path() const { return m_path; }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_path;
    std::string m_bytes;
};

class TextAsset : public Asset {
public:
    using Asset::Asset;
    AssetKind Kind() const override { return AssetKind::Text; }
    const std::string& Text() const { return Bytes(); }
};

class AssetLoader;
class ObjectTemplate;
class SceneObject;

// An object template (docs/templates.md). Its text is a JSON object (checked when it loads); the
// rest is checked against the type registry when it is first used, and that checked form is kept.
class TemplateAsset : public Asset {
public:
    TemplateAsset(std::string path, std::string bytes);
    AssetKind Kind() const override { return AssetKind::Template; }
    const std::string& Text() const { return Bytes(); }
    // The checked form; FormatError naming the path and the JSON path of a fault (not kept, so
    // a type registered later can make it good).
    const ObjectTemplate& Form() const;
    // A new scene-object tree made from the template under `parent` (a root when null), its asset
    // references loaded through `loader` (engine/template.h).
    SceneObject* Instantiate(SceneObject* parent = nullptr, AssetLoader* loader = nullptr) const;

private:
    mutable std::shared_ptr<const ObjectTemplate> m_form;
};

class Sprite : public Asset {
public:
    // Decodes a PNG or JPEG; `meta` is the text of the sidecar record, if there is one.
    Sprite(std::string path, std::string bytes, const std::optional<std::string>& meta);
    AssetKind Kind() const override { return AssetKind::Sprite; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Width × height × 4 bytes, RGBA, rows from the top.
    const std::vector<std::uint8_t>& Pixels() const { return m_pixels; }
    Vector2 Pivot() const { return m_pivot; }
    // Nine-slice borders in pixels: (left, bottom, right, top); zero when the sprite is not
    // sliced.
    Vector4 Border() const { return m_border; }
    bool IsSliced() const { return m_border != Vector4(0.0f); }

private:
    void ReadMeta(const std::string& meta);

    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
    Vector2 m_pivot{0.5f, 0.5f};
    Vector4 m_border{0.0f};
};

// A material: {"shader": "UI/Default", "properties": {"_ClipWeight": 0.5,
// "_Color": [1, 1, 1, 1], "_MainTex": "mainshell/UI/Atlas.png"}}. A number is a float property,
// an array of two to four numbers a vector, a text a texture (an asset path).
class Material : public Asset {
public:
    Material(std::string path, std::string bytes);
    AssetKind Kind() const override { return AssetKind::Material; }

    const std::string& ShaderName() const { return m_shader; }
    bool HasProperty(const std::string& name) const;
    std::optional<float> GetFloat(const std::string& name) const;
    std::optional<Vector4> GetVector(const std::string& name) const;
    std::optional<std::string> GetTexture(const std::string& name) const;

private:
    std::string m_shader;
    std::map<std::string, float> m_floats;
    std::map<std::string, Vector4> m_vectors;
    std::map<std::string, std::string> m_textures;
};

// A shader: {"name": "UI/Default", "properties": {"_Color": "Color", "_MainTex": "Texture"}}.
// Property kinds are "Float", "Vector", "Color" and "Texture".
class Shader : public Asset {
public:
    Shader(std::string path, std::string bytes);
    AssetKind Kind() const override { return AssetKind::Shader; }

    const std::string& ShaderName() const { return m_shaderName; }
    // Property name → kind, sorted by name.
    const std::map<std::string, std::string>& Properties() const { return m_properties; }

private:
    std::string m_shaderName;
    std::map<std::string, std::string> m_properties;
};

class AudioClip : public Asset {
public:
    using Asset::Asset;
    AssetKind Kind() const override { return AssetKind::AudioClip; }
};

// The asset of kind AssetKindOf(path) made from `bytes`; `meta` is the sidecar record of a
// sprite. FormatError naming the path when the bytes are not a valid asset of that kind.
std::shared_ptr<Asset> MakeAsset(const std::string& path, std::string bytes,
                                 const std::optional<std::string>& meta = std::nullopt);

// The sidecar record's path of a sprite image.
std::string SpriteMetaPath(const std::string& imagePath);

}  // namespace engine
