#include "tools/serve.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>

#include "engine/errors.h"
#include "tools/pack.h"

namespace kiln::tools {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string UrlHost(const std::string& host) {
    if (host == "0.0.0.0" || host.empty()) {
        return "127.0.0.1";
    }
    if (host == "::") {
        return "[::1]";
    }
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The request path below the content path is a plain relative path of named segments.
bool IsSafeRelative(const std::string& relative) {
    if (relative.empty() || relative.find('\\') != std::string::npos ||
        relative.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        const std::string segment = relative.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::string RegexEscape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
    const auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

}  // namespace

ServeConfig LoadServeConfig(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ToolError("cannot read the configuration " + file.string());
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string where = file.string() + ": ";
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw ToolError(where + "not JSON: " + e.what());
    }
    if (!document.is_object()) {
        throw ToolError(where + "not an object");
    }
    ServeConfig config;
    for (const auto& [key, value] : document.items()) {
        if (key == "contentPath") {
            if (!value.is_string()) {
                throw ToolError(where + "\"contentPath\" is not a text");
            }
            config.contentPath = value.get<std::string>();
        } else if (key == "answer") {
            if (!value.is_object()) {
                throw ToolError(where + "\"answer\" is not an object");
            }
            try {
                config.answer = RecordJson::FromJson<AssetGameRoot>(value.dump());
            } catch (const engine::FormatError& e) {
                throw ToolError(where + "\"answer\": " + e.what());
            }
        } else {
            throw ToolError(where + "unknown member \"" + key + "\"");
        }
    }
    std::string& path = config.contentPath;
    if (path.empty() || path.front() != '/') {
        path.insert(0, "/");
    }
    if (path.back() != '/') {
        path.push_back('/');
    }
    if (path.find("..") != std::string::npos || path.find("//") != std::string::npos) {
        throw ToolError(where + "\"contentPath\" " + path + " is not a plain path");
    }
    return config;
}

ReleaseServer::ReleaseServer(fs::path root, ServeConfig config, ServeOptions options)
    : m_config(std::move(config)), m_options(std::move(options)) {
    std::error_code error;
    m_root = fs::canonical(root, error);
    if (error || !fs::is_directory(m_root)) {
        throw ToolError("the release folder " + root.string() + " does not exist");
    }
    if (m_options.failRate < 0 || m_options.failRate > 1) {
        throw ToolError("the failure rate must lie in 0..1");
    }
    if (m_options.latencyMs < 0) {
        throw ToolError("the latency may not be negative");
    }
    m_random.seed(m_options.seed ? *m_options.seed : std::random_device{}());
}

ReleaseServer::~ReleaseServer() {
    Stop();
}

bool ReleaseServer::ShouldFail() {
    if (m_options.failRate <= 0) {
        return false;
    }
    std::lock_guard lock(m_randomLock);
    // 53 random bits in [0, 1), the same on every platform for one seed.
    const std::uint64_t high = m_random() >> 5;
    const std::uint64_t low = m_random() >> 6;
    const double draw = static_cast<double>(high * 67108864 + low) / 9007199254740992.0;
    return draw < m_options.failRate;
}

void ReleaseServer::Serve(const std::string& relative, std::string& body, int& status) const {
    if (!IsSafeRelative(relative)) {
        status = 403;
        return;
    }
    std::error_code error;
    const fs::path real = fs::canonical(m_root / relative, error);
    if (error) {
        status = 404;
        return;
    }
    if (!IsWithin(real, m_root)) {
        status = 403;
        return;
    }
    if (!fs::is_regular_file(real)) {
        status = 404;
        return;
    }
    std::ifstream in(real, std::ios::binary);
    if (!in) {
        status = 404;
        return;
    }
    status = 200;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReleaseServer::Start() {
    if (m_server) {
        return;
    }
    m_server = std::make_unique<httplib::Server>();
    httplib::Server& server = *m_server;
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        if (m_options.latencyMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.latencyMs));
        }
        if (ShouldFail()) {
            res.status = 503;
            res.set_content("kiln serve: injected failure\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(QUERY_VERSION_PATH, [this](const httplib::Request& req, httplib::Response& res) {
        AssetGameRoot answer = m_config.answer;
        if (answer.CdnURL.empty()) {
            answer.CdnURL = ContentUrl();
        }
        if (answer.RemoteAddr.empty()) {
            answer.RemoteAddr = req.remote_addr;
        }
        res.set_content(RecordJson::ToJson(answer), "application/json");
    });
    const std::string pattern = RegexEscape(m_config.contentPath) + "(.*)";
    const auto files = [this](const httplib::Request& req, httplib::Response& res) {
        std::string body;
        int status = 404;
        Serve(req.matches[1].str(), body, status);
        res.status = status;
        if (status == 200) {
            res.set_content(std::move(body), "application/octet-stream");
        } else {
            res.set_content(status == 403 ? "forbidden\n" : "not found\n", "text/plain");
        }
    };
    server.Get(pattern, files);
    if (m_options.logRequests) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::ostringstream line;
            line << req.remote_addr << " " << req.method << " " << req.path << " " << res.status
                 << "\n";
            std::cout << line.str() << std::flush;
        });
    }

    int listenFd = -1;
    server.set_socket_options([&listenFd](int fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenFd = fd;
    });
    const bool bound = m_options.port == 0 ? (m_port = server.bind_to_any_port(m_options.host)) > 0
                                           : server.bind_to_port(m_options.host, m_options.port);
    if (!bound) {
        m_server.reset();
        throw ToolError("cannot listen on " + m_options.host + ":" +
                        std::to_string(m_options.port));
    }
    if (m_options.port != 0) {
        m_port = m_options.port;
    }
    // cpp-httplib listens with a backlog of 5, which drops connections when a client starts
    // many requests at once; listening again on the socket raises it.
    if (listenFd >= 0) {
        listen(listenFd, 256);
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    // stop() does nothing before the server runs.
    while (!server.is_running() && !*ended) {
        std::this_thread::yield();
    }
    if (!server.is_running()) {
        m_thread.join();
        m_server.reset();
        throw ToolError("cannot serve on " + m_options.host + ":" + std::to_string(m_port));
    }
}

void ReleaseServer::Stop() {
    if (!m_server) {
        return;
    }
    m_server->stop();
    m_thread.join();
    m_server.reset();
}

std::string ReleaseServer::BaseUrl() const {
    return "http://" + UrlHost(m_options.host) + ":" + std::to_string(m_port);
}

std::string ReleaseServer::ContentUrl() const {
    return BaseUrl() + m_config.contentPath;
}

std::string ReleaseServer::QueryVersionUrl() const {
    return BaseUrl() + QUERY_VERSION_PATH;
}

}  // namespace kiln::tools
