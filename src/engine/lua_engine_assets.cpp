#include "engine/lua_engine.h"

#include <vector>

#include "engine/assets.h"
#include "lua/class.h"

namespace lua {
namespace {

// Vectors reach scripts as arrays of their components.
std::vector<float> Components(engine::Vector2 v) {
    return {v.x, v.y};
}

std::vector<float> Components(engine::Vector4 v) {
    return {v.x, v.y, v.z, v.w};
}

}  // namespace

void ExportAssets(lua_State* L) {
    using namespace engine;
    Class<Asset>(L, "Asset")
        .Base<Object>()
        .Property("path", &Asset::Path)
        .Property("bytes", &Asset::Bytes);
    Class<TextAsset>(L, "TextAsset").Base<Asset>().Property("text", &TextAsset::Text);
    Class<TemplateAsset>(L, "TemplateAsset").Base<Asset>().Property("text", &TemplateAsset::Text);
    Class<Sprite>(L, "Sprite")
        .Base<Asset>()
        .Property("width", &Sprite::Width)
        .Property("height", &Sprite::Height)
        // {x, y}, fractions of the size.
        .Property("pivot", [](const Sprite& s) { return Components(s.Pivot()); })
        // {left, bottom, right, top} in pixels.
        .Property("border", [](const Sprite& s) { return Components(s.Border()); })
        .Property("isSliced", &Sprite::IsSliced);
    Class<Material>(L, "Material")
        .Base<Asset>()
        .Property("shaderName", &Material::ShaderName)
        .Method("HasProperty", &Material::HasProperty)
        .Method("GetFloat", &Material::GetFloat)
        .Method(
            "GetVector",
            [](const Material& m, const std::string& name) -> std::optional<std::vector<float>> {
                const auto vector = m.GetVector(name);
                return vector ? std::optional(Components(*vector)) : std::nullopt;
            })
        .Method("GetTexture", &Material::GetTexture);
    Class<Shader>(L, "Shader")
        .Base<Asset>()
        .Property("shaderName", &Shader::ShaderName)
        .Property("properties", &Shader::Properties);
    Class<AudioClip>(L, "AudioClip").Base<Asset>();
}

}  // namespace lua
