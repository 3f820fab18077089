#pragma once
// An analytics tracker that records each event as "name key=value ...", for tests.

#include <string>
#include <vector>

#include "core/analytics.h"

namespace kiln::test {

class AnalyticsRecorder : public Analytics::ITracker {
public:
    void Track(const std::string& eventName, const Analytics::Properties& properties) override {
        std::string text = eventName;
        for (const auto& [name, value] : properties) {
            text += " " + name + "=" + value.ToString();
        }
        events.push_back(text);
    }
    std::vector<std::string> events;
};

}  // namespace kiln::test
