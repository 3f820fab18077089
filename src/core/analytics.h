#pragma once
// Analytics: named events with optional properties. Code records events through Track; the
// analytics service plugs in its tracker with SetTracker. Until one is set (and after
// SetTracker(nullptr)) events go to the log as an information line
// "Analytics {name} {properties}", the properties written as {"key": value, ...}. Main thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/value.h"

class Analytics {
public:
    // Property names and values, in the order given.
    using Properties = std::vector<std::pair<std::string, engine::Value>>;

    class ITracker {
    public:
        virtual ~ITracker() = default;
        virtual void Track(const std::string& eventName, const Properties& properties) = 0;
    };

    static void Track(const std::string& eventName, const Properties& properties = {});
    // Null restores the logging tracker.
    static void SetTracker(std::shared_ptr<ITracker> tracker);
    static std::shared_ptr<ITracker> Tracker();
    // The log form of a property map: {"ErrorMsg": "timed out", "Url": "http://..."}.
    static std::string FormatProperties(const Properties& properties);
};
