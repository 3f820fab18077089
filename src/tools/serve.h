#pragma once
// ReleaseServer: serves a packed release over HTTP for trying the client: the release's files by
// GET (and HEAD) under the content path, and the version service, whose POST
// "/Backend.QueryVersion" is answered with the configured answer record.
//
// The configuration ("serve.json") is a JSON object:
//   {"contentPath": "/android/bundles/",           optional, this value by default
//    "answer": {AssetGameRoot members}}             optional, DefaultAnswer() by default
// An answer whose `CdnURL` is empty gets the content address at the address the client used
// (its Host header, else the local address of its connection: a server listening on 0.0.0.0
// answers each client with an address it can reach), and one whose `RemoteAddr` is empty gets
// the asking client's address. A query whose body is empty or not a
// `CTSGameInfo` record is answered 400 with the reason.
//
// A GET with a "Range" header gets that part of the file (206 with "Content-Range"), or 416
// with "Content-Range: bytes */size" when the range is unsatisfiable or malformed; a request
// for two to MAX_RANGES ranges gets the whole file, one for more 416 (see byte_ranges.h). Files
// are read from disk piece by piece as the answer is sent; see http_server.h for the limits on
// connections and requests. Other methods than GET and HEAD
// on the content path, and than POST on the version service, are answered 405 with "Allow".
//
// Only files inside the release folder are served: a request naming "..", ".", an empty
// segment or a back-slash is refused with 403, and so is a file whose real path (after links)
// lies outside the folder. Options can delay every answer and fail a share of requests with
// 503, drawn from a seeded generator. The server runs on threads of its own; Stop() ends open
// connections at once, idle keep-alive ones included.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "content/asset_records.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kiln::tools {

class HttpServer;

inline constexpr const char* SERVE_CONFIG_NAME = "serve.json";
inline constexpr const char* QUERY_VERSION_PATH = "/Backend.QueryVersion";
// The largest request body read (a query is a few hundred bytes); a larger one gets 413.
inline constexpr std::size_t MAX_REQUEST_BODY = 1 << 20;

// Success, update type 1, the game server 127.0.0.1:9100, server version "1.0.0-1a" and an
// empty `CdnURL`.
AssetGameRoot DefaultAnswer();

struct ServeConfig {
    std::string contentPath = "/android/bundles/";
    AssetGameRoot answer = DefaultAnswer();
};

// Reads a configuration file (ToolError when it is missing or not a configuration).
ServeConfig LoadServeConfig(const std::filesystem::path& file);

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 20001;  // 0 picks a free port
    int latencyMs = 0;
    double failRate = 0;  // 0..1
    std::optional<std::uint32_t> seed;
    bool logRequests = false;  // one line per request on stdout
    // The time a request's head and body may take to arrive; a slower client is dropped.
    std::chrono::milliseconds requestTimeout{20000};
};

class ReleaseServer {
public:
    ReleaseServer(std::filesystem::path root, ServeConfig config, ServeOptions options);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    // Binds and starts serving; returns once the server runs. ToolError when it cannot bind.
    void Start();
    // Stops serving and waits for the server's threads; nothing when not started.
    void Stop();

    int Port() const { return m_port; }
    std::string BaseUrl() const;     // "http://host:port"
    std::string ContentUrl() const;  // BaseUrl() + content path
    std::string QueryVersionUrl() const;

private:
    bool ShouldFail();
    void AnswerFile(const httplib::Request& req, httplib::Response& res) const;
    // The methods a path allows ("POST", "GET, HEAD"), null for a path not served.
    const char* AllowedMethods(const std::string& path) const;
    void RefuseMethod(const httplib::Request& req, httplib::Response& res) const;

    std::filesystem::path m_root;  // canonical
    ServeConfig m_config;
    ServeOptions m_options;
    std::unique_ptr<HttpServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_randomLock;
    std::mt19937 m_random;
};

}  // namespace kiln::tools
