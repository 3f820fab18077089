#pragma once
// What the draw order is computed from: the live (enabled and active) renderers, sorting
// groups, cameras and canvases, each kept in a LiveList by its own class, and one change count
// that every change affecting the order raises (enabling, disabling, re-parenting, sorting
// layers and orders, cameras' depth and masks, property blocks). Main thread.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine {

class RenderScene {
public:
    static void MarkChanged() { ++s_version; }
    static std::uint64_t Version() { return s_version; }

private:
    static inline std::uint64_t s_version = 1;
};

// The live objects of one kind, in the order they became live. One list per kind, never freed
// (components leaving it at process exit must still find it).
template <class T>
class LiveList {
public:
    static LiveList& Of() {
        static auto* list = new LiveList;
        return *list;
    }

    void Add(T* item) {
        if (std::find(m_items.begin(), m_items.end(), item) == m_items.end()) {
            m_items.push_back(item);
            RenderScene::MarkChanged();
        }
    }
    void Remove(T* item) {
        const auto found = std::find(m_items.begin(), m_items.end(), item);
        if (found != m_items.end()) {
            m_items.erase(found);
            RenderScene::MarkChanged();
        }
    }
    const std::vector<T*>& Items() const { return m_items; }

private:
    std::vector<T*> m_items;
};

}  // namespace engine
