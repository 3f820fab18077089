#include "core/analytics.h"

#include "engine/log.h"

namespace {

class LogTracker : public Analytics::ITracker {
public:
    void Track(const std::string& eventName, const Analytics::Properties& properties) override {
        engine::Log::Info("Analytics {0} {1}", eventName, Analytics::FormatProperties(properties));
    }
};

std::shared_ptr<Analytics::ITracker>& Current() {
    static std::shared_ptr<Analytics::ITracker> tracker = std::make_shared<LogTracker>();
    return tracker;
}

}  // namespace

void Analytics::Track(const std::string& eventName, const Properties& properties) {
    // Hold the tracker for the call: a tracker may replace itself while tracking.
    const std::shared_ptr<ITracker> tracker = Current();
    tracker->Track(eventName, properties);
}

void Analytics::SetTracker(std::shared_ptr<ITracker> tracker) {
    Current() = tracker ? std::move(tracker) : std::make_shared<LogTracker>();
}

std::shared_ptr<Analytics::ITracker> Analytics::Tracker() {
    return Current();
}

std::string Analytics::FormatProperties(const Properties& properties) {
    std::string text = "{";
    for (const auto& [name, value] : properties) {
        if (text.size() > 1) {
            text += ", ";
        }
        text += "\"" + name + "\": ";
        text += value.IsString() ? "\"" + value.AsString() + "\"" : value.ToString();
    }
    return text + "}";
}
