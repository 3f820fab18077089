/*
 * Describes the render components to the engine's type registry: a name, a base and the fields to
 * store for each. Fields with a getter and setter pass through the same checks and change marking
 * as calls from code; the others are bound straight to members.
 */
#include "engine/render/render_types.h"

#include "engine/render/camera.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/type_registry.h"

namespace engine {

void RegisterRenderTypes() {
    // The sorting layer is stored by name because ids depend on the order in which layers were
    // added. SetSortingLayerName raises ArgumentError for an unknown name, so layers must be added
    // before such a field is set.
    RegisterType<Renderer>("Renderer")
        .Base<Behaviour>()
        .Field("sortingLayerName", &Renderer::GetSortingLayerName, &Renderer::SetSortingLayerName)
        .Field("sortingOrder", &Renderer::GetSortingOrder, &Renderer::SetSortingOrder)
        .Field("material", &Renderer::GetMaterial, &Renderer::SetMaterial);
    RegisterType<SpriteRenderer>("SpriteRenderer")
        .Base<Renderer>()
        .Field("sprite", &SpriteRenderer::GetSprite, &SpriteRenderer::SetSprite)
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    RegisterType<MeshRenderer>("MeshRenderer").Base<Renderer>();
    RegisterType<SkeletonRenderer>("SkeletonRenderer")
        .Base<Renderer>()
        .Field("animationName", &SkeletonRenderer::animationName)
        .Field("loop", &SkeletonRenderer::loop)
        .Field("timeScale", &SkeletonRenderer::timeScale);
    // Stores the layer by name under the same rule as Renderer.
    RegisterType<SortingGroup>("SortingGroup")
        .Base<Behaviour>()
        .Field("sortingLayerName", &SortingGroup::GetSortingLayerName,
               &SortingGroup::SetSortingLayerName)
        .Field("sortingOrder", &SortingGroup::GetSortingOrder, &SortingGroup::SetSortingOrder);
    // The derived pixelRect and aspect have no setter and are not stored.
    RegisterType<Camera>("Camera")
        .Base<Behaviour>()
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("rect", &Camera::GetRect, &Camera::SetRect)
        .Field("cullingMask", &Camera::GetCullingMask, &Camera::SetCullingMask)
        .Field("depth", &Camera::GetDepth, &Camera::SetDepth);
}

}  // namespace engine
