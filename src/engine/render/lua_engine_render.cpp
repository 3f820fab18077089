/*
 * Publishes the render layer to a Lua state: each helper binds one or more engine classes to the
 * names scripts use. ExportRender is the entry point; it first registers the component types with
 * the engine, then runs the five helpers on the same state. Bounds and Ray are marked as value
 * classes before the binding header is included. The component classes name their bases, so what
 * Renderer offers is declared once. Small lambdas step in where a member is overloaded, needs a
 * conversion or is reached by property name instead of id.
 */
#include "engine/render/lua_engine_render.h"

#include <string>

#include <fmt/format.h>

#include "engine/render/camera.h"
#include "engine/render/render_types.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/sprite_renderer.h"
#include "lua/value_class.h"

namespace lua {
// C++ requires a specialization to be declared before anything instantiates the template
// implicitly, so this one and the next stand ahead of lua/class.h and of the Class<Bounds> and
// Class<Ray> uses below. Keep that order when adding another value class.
template <>
struct ValueClass<engine::Bounds> : std::true_type {};
template <>
struct ValueClass<engine::Ray> : std::true_type {};
}  // namespace lua

#include "lua/class.h"

namespace lua {
namespace {

using engine::Bounds;
using engine::Camera;
using engine::Color;
using engine::MaterialPropertyBlock;
using engine::Ray;
using engine::Renderer;
using engine::Vector3;
using engine::Vector4;

void ExportGeometry(lua_State* L) {
    Class<Bounds>(L, "Bounds")
        .Constructor([] { return Bounds{}; })
        // Bounds(center, size), as scripts make them.
        .Constructor([](const Vector3& center, const Vector3& size) {
            // Bounds stores half sizes, so the full size is halved here: a size of (2, 4, 6) gives
            // extents of (1, 2, 3).
            return Bounds{center, size * 0.5f};
        })
        .Field("center", &Bounds::center)
        .Field("extents", &Bounds::extents)
        .Property("size", &Bounds::size)
        .Property("min", &Bounds::min)
        .Property("max", &Bounds::max)
        .Method("Contains", &Bounds::Contains)
        .Operator("__eq", [](const Bounds& a, const Bounds& b) { return a == b; })
        .Operator("__tostring", [](const Bounds& b) {
            // The second triple is the half size, not the size given to the constructor: a box
            // made with size (2, 4, 6) prints its extents as (1.00, 2.00, 3.00).
            return fmt::format(
                "Center: ({:.2f}, {:.2f}, {:.2f}), Extents: ({:.2f}, {:.2f}, {:.2f})", b.center.x,
                b.center.y, b.center.z, b.extents.x, b.extents.y, b.extents.z);
        });
    // origin is bound as a field, but direction has only a getter, so a script that wants another
    // direction builds a new Ray.
    Class<Ray>(L, "Ray")
        .Constructor(
            [](const Vector3& origin, const Vector3& direction) { return Ray(origin, direction); })
        .Field("origin", &Ray::origin)
        .Property("direction", [](const Ray& r) { return r.direction; })
        .Method("GetPoint", &Ray::GetPoint)
        .Operator("__eq", [](const Ray& a, const Ray& b) { return a == b; })
        .Operator("__tostring", [](const Ray& r) {
            // Two decimals are printed, so rays that look alike in a log can still differ under
            // __eq.
            return fmt::format("Origin: ({:.2f}, {:.2f}, {:.2f}), Dir: ({:.2f}, {:.2f}, {:.2f})",
                               r.origin.x, r.origin.y, r.origin.z, r.direction.x, r.direction.y,
                               r.direction.z);
        });
}

void ExportSortingLayer(lua_State* L) {
    using engine::SortingLayer;
    // Everything here is static, as scripts handle layers by id, name and value and not as
    // objects. Lookups report a miss by value: NameToID and GetLayerValueFromID give -1, IDToName
    // gives an empty string. layers calls Names, which builds a new list in drawing order on each
    // read, so changing that list does not change the layers.
    Class<SortingLayer>(L, "SortingLayer")
        .StaticFunction("Add", &SortingLayer::Add)
        .StaticFunction("NameToID", &SortingLayer::NameToID)
        .StaticFunction("IDToName", &SortingLayer::IDToName)
        .StaticFunction("GetLayerValueFromID", &SortingLayer::GetLayerValueFromID)
        .StaticFunction("IsValid", &SortingLayer::IsValid)
        .StaticProperty("layers", &SortingLayer::Names);
}

// Properties are named by id (PropertyToID) or by name; an integer is an id.
void ExportPropertyBlock(lua_State* L) {
    using Block = MaterialPropertyBlock;
    // PropertyToID gives an unseen name the next free id, so even a read such as HasFloat with a
    // new name adds that name to the process-wide table. The lambda captures nothing, so the
    // copies held by the bindings below do not depend on this function's locals after it returns.
    const auto id = [](const std::string& name) { return engine::PropertyToID(name); };
    // Each accessor is bound twice under one script name, first by id and then by name, and the
    // argument's type chooses between them; a new accessor needs both forms to keep that rule.
    // Colours are stored as vectors, so HasVector also answers for a property set with SetColor,
    // and there is no separate test for colours.
    Class<Block>(L, "MaterialPropertyBlock")
        .Constructor<>()
        .StaticFunction("PropertyToID",
                        [](const std::string& name) { return engine::PropertyToID(name); })
        .Method("SetFloat", &Block::SetFloat)
        .Method("SetFloat",
                [id](Block& b, const std::string& name, float v) { b.SetFloat(id(name), v); })
        .Method("SetVector", &Block::SetVector)
        .Method("SetVector", [id](Block& b, const std::string& name,
                                  const Vector4& v) { b.SetVector(id(name), v); })
        .Method("SetColor", &Block::SetColor)
        .Method("SetColor", [id](Block& b, const std::string& name,
                                 const Color& v) { b.SetColor(id(name), v); })
        .Method("SetTexture", &Block::SetTexture)
        .Method("SetTexture", [id](Block& b, const std::string& name,
                                   engine::Sprite* v) { b.SetTexture(id(name), v); })
        .Method("GetFloat", &Block::GetFloat)
        .Method("GetFloat",
                [id](const Block& b, const std::string& name) { return b.GetFloat(id(name)); })
        .Method("GetVector", &Block::GetVector)
        .Method("GetVector",
                [id](const Block& b, const std::string& name) { return b.GetVector(id(name)); })
        .Method("GetColor", &Block::GetColor)
        .Method("GetColor",
                [id](const Block& b, const std::string& name) { return b.GetColor(id(name)); })
        .Method("GetTexture", &Block::GetTexture)
        .Method("GetTexture",
                [id](const Block& b, const std::string& name) { return b.GetTexture(id(name)); })
        .Method("HasFloat", &Block::HasFloat)
        .Method("HasFloat",
                [id](const Block& b, const std::string& name) { return b.HasFloat(id(name)); })
        .Method("HasVector", &Block::HasVector)
        .Method("HasVector",
                [id](const Block& b, const std::string& name) { return b.HasVector(id(name)); })
        .Method("HasTexture", &Block::HasTexture)
        .Method("HasTexture",
                [id](const Block& b, const std::string& name) { return b.HasTexture(id(name)); })
        .Property("isEmpty", &Block::IsEmpty)
        .Method("Clear", &Block::Clear);
}

void ExportRenderers(lua_State* L) {
    using engine::SkeletonRenderer;
    using engine::SpriteRenderer;
    // material and sharedMaterial use the same getter and setter, so reading material makes no
    // private copy and writing either one changes both. Sorting setters refuse unknown layers with
    // ArgumentError. GetPropertyBlock is overloaded in C++, hence the lambda; it replaces whatever
    // the script's block held and does not merge. clipRect is the rectangle in force, so it is
    // also nil when the material does not clip or the clip weight is not 0.
    Class<Renderer>(L, "Renderer")
        .Base<engine::Behaviour>()
        .Property("sortingLayerID", &Renderer::GetSortingLayerID, &Renderer::SetSortingLayerID)
        .Property("sortingLayerName", &Renderer::GetSortingLayerName,
                  &Renderer::SetSortingLayerName)
        .Property("sortingOrder", &Renderer::GetSortingOrder, &Renderer::SetSortingOrder)
        .Property("material", &Renderer::GetMaterial, &Renderer::SetMaterial)
        .Property("sharedMaterial", &Renderer::GetMaterial, &Renderer::SetMaterial)
        .Property("bounds", &Renderer::GetBounds)
        .Property("localBounds", &Renderer::GetLocalBounds, &Renderer::SetLocalBounds)
        // GetPropertyBlock(block) fills the script's block with the renderer's properties.
        .Method("GetPropertyBlock",
                [](const Renderer& r, MaterialPropertyBlock& out) { r.GetPropertyBlock(out); })
        .Method("SetPropertyBlock", &Renderer::SetPropertyBlock)
        .Method("HasPropertyBlock", &Renderer::HasPropertyBlock)
        // (x min, y min, x max, y max) or nil.
        .Property("clipRect", &Renderer::GetClipRect);
    // sprite goes through its accessors, while color and the flips are bound as members, with no
    // setter run on a write.
    Class<SpriteRenderer>(L, "SpriteRenderer")
        .Base<Renderer>()
        .Property("sprite", &SpriteRenderer::GetSprite, &SpriteRenderer::SetSprite)
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    Class<engine::MeshRenderer>(L, "MeshRenderer").Base<Renderer>();
    Class<SkeletonRenderer>(L, "SkeletonRenderer")
        .Base<Renderer>()
        .Field("animationName", &SkeletonRenderer::animationName)
        .Field("loop", &SkeletonRenderer::loop)
        .Field("timeScale", &SkeletonRenderer::timeScale)
        .Method("SetAnimation", &SkeletonRenderer::SetAnimation);
    using engine::SortingGroup;
    // A group is not a Renderer, so it repeats the three sorting properties; both classes pass
    // them to a SortingPlace and so follow the same checks.
    Class<SortingGroup>(L, "SortingGroup")
        .Base<engine::Behaviour>()
        .Property("sortingLayerID", &SortingGroup::GetSortingLayerID,
                  &SortingGroup::SetSortingLayerID)
        .Property("sortingLayerName", &SortingGroup::GetSortingLayerName,
                  &SortingGroup::SetSortingLayerName)
        .Property("sortingOrder", &SortingGroup::GetSortingOrder, &SortingGroup::SetSortingOrder);
}

void ExportCamera(lua_State* L) {
    // rect, cullingMask and depth are written through setters, while the lens settings are bound
    // directly as members. pixelRect and aspect have getters only.
    Class<Camera>(L, "Camera")
        .Base<engine::Behaviour>()
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Property("rect", &Camera::GetRect, &Camera::SetRect)
        .Property("pixelRect", &Camera::GetPixelRect)
        .Property("aspect", &Camera::GetAspect)
        .Property("cullingMask", &Camera::GetCullingMask, &Camera::SetCullingMask)
        .Property("depth", &Camera::GetDepth, &Camera::SetDepth)
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
        .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
        .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
        .Method("ScreenPointToRay", &Camera::ScreenPointToRay)
        .Method("ViewportPointToRay", &Camera::ViewportPointToRay)
        .StaticProperty("main", &Camera::GetMain)
        .StaticProperty("allCameras", &Camera::AllCameras);
}

}  // namespace

void ExportRender(lua_State* L) {
    // The engine's type registry is filled before any class is exported. Repeating this is
    // allowed, so ExportRender can be run for more than one Lua state.
    engine::RegisterRenderTypes();
    ExportGeometry(L);
    ExportSortingLayer(L);
    ExportPropertyBlock(L);
    ExportRenderers(L);
    ExportCamera(L);
}

}  // namespace lua
