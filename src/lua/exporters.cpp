/*
 * Keeps one process-wide list of exporter functions, without duplicates, and runs them in order on
 * a Lua state.
 */
#include "lua/exporters.h"

#include <algorithm>
#include <vector>

namespace lua {
namespace {

std::vector<Exporter>& Exporters() {
    static std::vector<Exporter> exporters;
    return exporters;
}

}  // namespace

void AddExporter(Exporter exporter) {
    auto& exporters = Exporters();
    if (std::find(exporters.begin(), exporters.end(), exporter) == exporters.end()) {
        exporters.push_back(exporter);
    }
}

void RunExporters(lua_State* L) {
    // An exporter must not add a new one while this runs: push_back may invalidate the loop's
    // iterators.
    for (Exporter exporter : Exporters()) {
        exporter(L);
    }
}

}  // namespace lua
