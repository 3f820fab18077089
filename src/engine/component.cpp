#include "engine/component.h"

#include "engine/errors.h"
#include "engine/scene_object.h"
#include "engine/type_name.h"

namespace engine {

Transform* Component::GetTransform() const {
    return m_sceneObject != nullptr ? m_sceneObject->GetTransform() : nullptr;
}

Component* Component::GetComponent(const TypeInfo& type) const {
    return m_sceneObject != nullptr ? m_sceneObject->GetComponent(type) : nullptr;
}

std::shared_ptr<Component> Component::Clone() const {
    throw InvalidOperationError("component " + ShortTypeName(typeid(*this)) + " cannot be copied");
}

}  // namespace engine
