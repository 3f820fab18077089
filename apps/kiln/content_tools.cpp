#include "content_tools.h"

#include <pthread.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "core/global.h"
#include "tools/pack.h"

namespace kiln::app {

namespace fs = std::filesystem;

int RunPack(const std::string& src, const std::string& out, bool force) {
    try {
        const tools::PackSummary summary = tools::Pack(src, out, force);
        std::cout << "packed " << summary.versions.assetGameVersions.size() << " packages, "
                  << summary.fileCount << " files, " << summary.byteCount << " bytes into " << out
                  << "\n";
        for (const auto& record : summary.versions.assetGameVersions) {
            std::cout << "  " << record->gameName << " " << record->version << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kiln pack: " << e.what() << "\n";
        return 1;
    }
}

int RunServe(const std::string& dir, const std::string& config, tools::ServeOptions options) {
    // SIGINT and SIGTERM are taken by this thread alone (sigwait below): block them before the
    // server's threads start, so that they inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        tools::ServeConfig serveConfig;
        if (!config.empty()) {
            serveConfig = tools::LoadServeConfig(config);
        } else if (fs::is_regular_file(fs::path(dir) / tools::SERVE_CONFIG_NAME)) {
            serveConfig = tools::LoadServeConfig(fs::path(dir) / tools::SERVE_CONFIG_NAME);
        }
        options.logRequests = true;
        tools::ReleaseServer server(dir, serveConfig, options);
        server.Start();
        std::cout << "kiln serve: serving " << fs::canonical(dir).string() << "\n"
                  << "listening on " << options.host << ":" << server.Port() << "\n"
                  << "version service: " << server.QueryVersionUrl() << "\n"
                  << "content: " << server.ContentUrl() << "\n";
        if (options.latencyMs > 0 || options.failRate > 0) {
            std::cout << "latency " << options.latencyMs << " ms, failure rate " << options.failRate
                      << "\n";
        }
        if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1") {
            std::cout << "warning: listening beyond loopback on " << options.host << "\n";
        }
        if (!fs::is_regular_file(fs::path(dir) / Global::AssetVersionFileName)) {
            std::cout << "warning: " << dir << " holds no " << Global::AssetVersionFileName
                      << "; is it a release made by kiln pack?\n";
        }
        std::cout << "press Ctrl-C to stop" << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        server.Stop();
        std::cout << "kiln serve: stopped (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")"
                  << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kiln serve: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace kiln::app
