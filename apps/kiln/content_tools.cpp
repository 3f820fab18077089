#include "content_tools.h"

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>

#include "command_parser.h"
#include "core/global.h"
#include "exports.h"
#include "tools/pack.h"
#include "tools/release_keys.h"
#include "tools/serve.h"

namespace kiln::app {

namespace fs = std::filesystem;

namespace {

int RunPack(const std::string& src, const std::string& out, bool force, const std::string& key) {
    RegisterComponentTypes();
    try {
        const tools::PackSummary summary = tools::Pack(src, out, force, key);
        std::cout << "packed " << summary.versions.assetGameVersions.size() << " packages, "
                  << summary.fileCount << " files, " << summary.byteCount << " bytes into " << out
                  << "\n";
        for (const auto& record : summary.versions.assetGameVersions) {
            std::cout << "  " << record->gameName << " " << record->version << "\n";
        }
        if (!key.empty()) {
            std::cout << "signed with " << key << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kiln pack: " << e.what() << "\n";
        return 1;
    }
}

int RunKeygen(const std::string& out) {
    try {
        const std::string publicKey = tools::GenerateReleaseKey(out);
        std::cout << "private key: " << out << " (keep it secret; kiln pack --sign " << out << ")\n"
                  << "public key: " << out << ".pub\n"
                  << "build settings: {\"content\": {\"releasePublicKey\": \"" << publicKey
                  << "\"}}\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kiln keygen: " << e.what() << "\n";
        return 1;
    }
}

// `config` empty: DIR/serve.json when it exists, else the defaults.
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

}  // namespace

int PackCommand(const CommandArgs& args) {
    CommandParser parser("pack");
    std::string src;
    std::string out;
    bool force = false;
    std::string key;
    parser.add_option("src", src, "The content folder (package folders and packages.json)")
        ->required();
    parser.add_option("out", out, "The release folder (absent or empty)")->required();
    parser.add_flag("--force", force, "Empty the release folder first");
    parser.add_option("--sign", key, "Sign the release with this private key (kiln keygen)");
    if (const auto exitCode = parser.Parse(args)) {
        return *exitCode;
    }
    return RunPack(src, out, force, key);
}

int KeygenCommand(const CommandArgs& args) {
    CommandParser parser("keygen");
    std::string out;
    parser
        .add_option("out", out, "The private key file to create (the public key goes to OUT.pub)")
        ->required();
    if (const auto exitCode = parser.Parse(args)) {
        return *exitCode;
    }
    return RunKeygen(out);
}

int ServeCommand(const CommandArgs& args) {
    CommandParser parser("serve");
    std::string dir;
    std::string config;
    tools::ServeOptions options;
    std::uint32_t seed = 0;
    parser.add_option("dir", dir, "The release folder")->required();
    parser.add_option("--config", config, "The configuration (default: DIR/serve.json)");
    parser.add_option("--host", options.host, "The address to listen on")->capture_default_str();
    parser.add_option("--port", options.port, "The port; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    parser.add_option("--latency-ms", options.latencyMs, "Delay before every answer")
        ->check(CLI::Range(0, 600000));
    parser.add_option("--fail-rate", options.failRate, "Share of requests answered with 503, 0..1")
        ->check(CLI::Range(0.0, 1.0));
    CLI::Option* seedOption =
        parser.add_option("--seed", seed, "Seed of the failure draws, for repeatable runs");
    if (const auto exitCode = parser.Parse(args)) {
        return *exitCode;
    }
    if (seedOption->count() > 0) {
        options.seed = seed;
    }
    return RunServe(dir, config, options);
}

}  // namespace kiln::app
