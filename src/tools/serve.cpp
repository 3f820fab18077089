/*
 * Serves a folder of files and one JSON query over HTTP from threads of its own. LoadServeConfig
 * turns a JSON file into a checked configuration, the constructor checks the folder and the
 * options, and Start registers the routes, binds and launches the listening thread. A request
 * first passes the pre-routing handler, which may delay, fail or refuse it, and then reaches the
 * version query, AnswerFile or RefuseMethod. Handlers run concurrently and read the configuration
 * without a lock, so it must not change while serving; the random generator, which they do change,
 * has a lock.
 */
#include "tools/serve.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <vector>

#include "engine/errors.h"
#include "tools/byte_ranges.h"
#include "tools/http_server.h"
#include "tools/pack.h"

namespace kiln::tools {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Turns a listening address into one a client can use in a URL. A wildcard address becomes the
// loopback address of its family, and a colon marks an IPv6 address, which a URL needs in
// brackets: "fe80::1" gives "[fe80::1]", "localhost" stays as it is.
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
    // A NUL byte would end the path early in the C calls that open the file, so they would see
    // another name than the one checked here.
    if (relative.empty() || relative.find('\\') != std::string::npos ||
        relative.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        const std::string segment = relative.substr(start, slash - start);
        // A leading, trailing or doubled slash gives an empty segment: "a/" and "a//b" are
        // refused, while "a/b.txt" passes in two rounds.
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Makes the content path stand literally in a route pattern: "/v1.0/" becomes "/v1\.0/", whose dot
// matches a dot only.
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

// The list has to agree with the routes Start registers. HEAD has none of its own there because
// httplib sends it through the GET routes.
bool IsRoutedMethod(const std::string& method) {
    for (const char* routed : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        if (method == routed) {
            return true;
        }
    }
    return false;
}

// A Host header's value that names an address to put in a URL: a name or IPv4 address, or an
// IPv6 address in brackets, with an optional port.
bool IsUrlAuthority(std::string_view host) {
    // The last colon starts a port unless a bracket closes after it: "[::1]:8080" splits into
    // "[::1]" and "8080", while "[::1]" stays whole. A bare "::1" is cut to ":", which the name
    // check at the end refuses.
    if (const std::size_t colon = host.rfind(':');
        colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        host = host.substr(0, colon);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
    }
    return !host.empty() && host.size() <= 253 &&
           host.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
               std::string_view::npos;
}

// The address the client reached this server by: its Host header when that is a plain
// address, else the local address of the connection.
std::string ClientUsedAddress(const httplib::Request& req) {
    // A missing Host header reads as an empty text, which IsUrlAuthority refuses, so the
    // connection's local address is used. The check matters because the value becomes part of a
    // URL in the answer.
    const std::string host = req.get_header_value("Host");
    if (IsUrlAuthority(host)) {
        return host;
    }
    return UrlHost(req.local_addr) + ":" + std::to_string(req.local_port);
}

// An open file read in pieces into an answer: the answer stays small whatever the file's size.
class FileReader {
public:
    // Takes over `fd`, which must be open; copying is disabled so that it is closed only once.
    explicit FileReader(int fd) : m_fd(fd) {}
    ~FileReader() { close(m_fd); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Sends up to `length` bytes from `offset`; false when the file ends first (it shrank).
    bool Send(std::uint64_t offset, std::size_t length, httplib::DataSink& sink) {
        // One call sends at most one buffer and httplib asks again from a later offset: with full
        // reads, 150000 bytes go out as 65536, 65536 and 18928.
        const std::size_t count = std::min(length, m_buffer.size());
        const ssize_t got = pread(m_fd, m_buffer.data(), count, static_cast<off_t>(offset));
        return got > 0 && sink.write(m_buffer.data(), static_cast<std::size_t>(got));
    }

private:
    int m_fd;
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
};

bool IsWithin(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, so "/srv/rel2/a" is not inside "/srv/rel" although the text
    // begins alike. Both paths must be canonical, since ".." and links would be compared by name.
    const auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

}  // namespace

AssetGameRoot DefaultAnswer() {
    AssetGameRoot answer;
    answer.Code = 0;
    answer.UpdateType = 1;
    auto server = std::make_shared<HostPoint>();
    server->Host = "127.0.0.1";
    server->Port = "9100";
    answer.ServerAddrs = std::vector<std::shared_ptr<HostPoint>>{server};
    answer.ServerVersion = "1.0.0-1a";
    answer.CdnURL = "";
    return answer;
}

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
                // The record read here replaces the default answer as a whole; the two are not
                // merged.
                config.answer = RecordJson::FromJson<AssetGameRoot>(value.dump());
            } catch (const engine::FormatError& e) {
                throw ToolError(where + "\"answer\": " + e.what());
            }
        } else {
            // A misspelt member is reported this way instead of silently leaving the default in
            // force.
            throw ToolError(where + "unknown member \"" + key + "\"");
        }
    }
    std::string& path = config.contentPath;
    // With a slash on both ends the path can be cut off a request path as a prefix and leave a
    // relative rest: "data" becomes "/data/", and an empty text becomes "/". This first step also
    // ensures that back() below has a character to read.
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
    // AnswerFile compares resolved file paths with this root, so the root has to be resolved as
    // well. On failure the message names the folder as it was given.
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
    // Handlers call this from several threads; the lock keeps the generator intact and the two
    // draws of one request together.
    std::lock_guard lock(m_randomLock);
    // 53 random bits in [0, 1), the same on every platform for one seed.
    const std::uint64_t high = m_random() >> 5;
    // `high` has 27 bits and `low` 26. Multiplying by 2^26 makes room for `low`, and dividing by
    // 2^53 gives a value below 1, so a rate of 1 fails every request. The draws are separate
    // statements because their order decides the sequence a seed gives.
    const std::uint64_t low = m_random() >> 6;
    const double draw = static_cast<double>(high * 67108864 + low) / 9007199254740992.0;
    return draw < m_options.failRate;
}

void ReleaseServer::AnswerFile(const httplib::Request& req, httplib::Response& res) const {
    const auto refuse = [&res](int status) {
        res.status = status;
        res.set_content(status == 403 ? "forbidden\n" : "not found\n", "text/plain");
    };
    // The request path must start with the content path; the file route's pattern and the check in
    // the error handler see to that.
    const std::string relative = req.path.substr(m_config.contentPath.size());
    if (!IsSafeRelative(relative)) {
        return refuse(403);
    }
    std::error_code error;
    // Resolving links here lets IsWithin judge where the file really lies. A name that does not
    // exist fails at this step and gets 404.
    const fs::path real = fs::canonical(m_root / relative, error);
    if (error) {
        return refuse(404);
    }
    if (!IsWithin(real, m_root)) {
        return refuse(403);
    }
    const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return refuse(404);
    }
    // The reader owns the descriptor from here on, so the refusal below closes it too.
    auto reader = std::make_shared<FileReader>(fd);
    struct stat status {};
    // The check is made on the open descriptor, so it concerns the very file that will be read. A
    // folder can be opened for reading and is turned away here.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return refuse(404);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Ranges are defined for GET only; HEAD describes the whole file.
    ByteRange range;
    if (req.method == "GET" && req.has_header("Range")) {
        range = AnswerRange(req.get_header_value("Range"), size);
    }
    res.set_header("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", ContentRange(range, size));
        res.set_content("range not satisfiable\n", "text/plain");
        return;
    }
    if (range.kind == ByteRange::Kind::Whole) {
        range.length = size;
    }
    if (range.kind == ByteRange::Kind::Part) {
        res.status = 206;
        res.set_header("Content-Range", ContentRange(range, size));
    } else {
        res.status = 200;
    }
    // httplib takes a provider of no bytes for one of unknown length: an empty file is sent as
    // it is.
    if (range.length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    const std::uint64_t first = range.first;
    // The offsets httplib passes count from the start of the part: for a part of 500 bytes at
    // 1000, offset 0 reads the file at 1000. Capturing the shared reader keeps the file open until
    // the answer has been sent.
    res.set_content_provider(
        range.length, "application/octet-stream",
        [reader, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return reader->Send(first + offset, length, sink);
        });
}

const char* ReleaseServer::AllowedMethods(const std::string& path) const {
    // The query path is tested first because a content path of "/" is a prefix of it too.
    if (path == QUERY_VERSION_PATH) {
        return "POST";
    }
    if (path.starts_with(m_config.contentPath)) {
        return "GET, HEAD";
    }
    return nullptr;
}

void ReleaseServer::RefuseMethod(const httplib::Request& req, httplib::Response& res) const {
    // The catch-all routes end here for unknown paths as well, so a path that allows no method
    // gets 404 and only a known one gets 405.
    const char* allowed = AllowedMethods(req.path);
    if (!allowed) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.status = 405;
    res.set_header("Allow", allowed);
    res.set_content("method not allowed; allowed: " + std::string(allowed) + "\n", "text/plain");
}

void ReleaseServer::Start() {
    if (m_server) {
        return;
    }
    m_server = std::make_unique<HttpServer>();
    HttpServer& server = *m_server;
    server.set_payload_max_length(MAX_REQUEST_BODY);
    server.SetRequestTimeout(m_options.requestTimeout);
    // The delay comes before the draw, so injected failures arrive as late as real answers.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (m_options.latencyMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.latencyMs));
        }
        if (ShouldFail()) {
            res.status = 503;
            res.set_content("kiln serve: injected failure\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Methods httplib has no routes for (TRACE, CONNECT) are refused here.
        if (!IsRoutedMethod(req.method)) {
            RefuseMethod(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(QUERY_VERSION_PATH, [this](const httplib::Request& req, httplib::Response& res) {
        if (req.body.empty()) {
            res.status = 400;
            res.set_content(
                "kiln serve: the query has no body; the version service expects a CTSGameInfo "
                "record as JSON\n",
                "text/plain");
            return;
        }
        try {
            // The parsed record is dropped: parsing serves only to check the query, and the answer
            // does not depend on its members.
            RecordJson::FromJson<CTSGameInfo>(req.body);
        } catch (const engine::FormatError& e) {
            res.status = 400;
            res.set_content(std::string("kiln serve: ") + e.what() + "\n", "text/plain");
            return;
        }
        // The copy lets the empty members be filled in for this client without touching the
        // configuration other requests read.
        AssetGameRoot answer = m_config.answer;
        if (answer.CdnURL.empty()) {
            answer.CdnURL = "http://" + ClientUsedAddress(req) + m_config.contentPath;
        }
        if (answer.RemoteAddr.empty()) {
            answer.RemoteAddr = req.remote_addr;
        }
        res.set_content(RecordJson::ToJson(answer), "application/json");
    });
    const auto files = [this](const httplib::Request& req, httplib::Response& res) {
        AnswerFile(req, res);
    };
    // httplib takes the first route that matches, so this one must be registered before the
    // catch-all patterns below.
    server.Get(RegexEscape(m_config.contentPath) + ".*", files);
    // Every other method on a known path is answered 405 with the allowed ones, after httplib
    // has read the request's body (the routes run after it, unlike the pre-routing handler).
    const auto refuse = [this](const httplib::Request& req, httplib::Response& res) {
        RefuseMethod(req, res);
    };
    server.Get(".*", refuse);
    server.Post(".*", refuse);
    server.Put(".*", refuse);
    server.Patch(".*", refuse);
    server.Delete(".*", refuse);
    server.Options(".*", refuse);
    // httplib rejects a Range header it cannot parse with a bare 416 before any route runs;
    // such a file request is answered here as the file route would (the header ignored for a
    // unit other than bytes or for HEAD, else 416 with the file's size).
    const httplib::Server::HandlerWithResponse badRange = [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
        // A 416 from AnswerFile already carries Content-Range and is left alone; without that test
        // it would be built a second time.
        if (res.status == 416 && !res.has_header("Content-Range") &&
            (req.method == "GET" || req.method == "HEAD") &&
            req.path.starts_with(m_config.contentPath)) {
            // Starting from a fresh answer drops the 416 status and its headers, but also the
            // protocol version, which is therefore set again.
            res = httplib::Response{};
            res.version = "HTTP/1.1";
            AnswerFile(req, res);
            // httplib frames only a handled error answer, and would cut ranges out of it.
            res.set_header(
                "Content-Length",
                std::to_string(res.content_provider_ ? res.content_length_ : res.body.size()));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    };
    server.set_error_handler(badRange);
    if (m_options.logRequests) {
        // Each line is built in full and written in one go, so that lines of concurrent requests
        // do not mix.
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::ostringstream line;
            line << req.remote_addr << " " << req.method << " " << req.path << " " << res.status
                 << "\n";
            std::cout << line.str() << std::flush;
        });
    }

    int listenFd = -1;
    // The callback runs while binding, in the calls just below, so the reference to the local
    // variable holds. SO_REUSEADDR lets a restarted server bind while old connections on the port
    // still linger.
    server.set_socket_options([&listenFd](int fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenFd = fd;
    });
    const bool bound = m_options.port == 0 ? (m_port = server.bind_to_any_port(m_options.host)) > 0
                                           : server.bind_to_port(m_options.host, m_options.port);
    if (!bound) {
        // Without a server object, Stop does nothing and Start can be tried again.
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
    // The flag is shared because the thread sets it when listening ends, long after Start has
    // returned in the normal case.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    // stop() does nothing before the server runs.
    while (!server.is_running() && !*ended) {
        std::this_thread::yield();
    }
    // Listening ended before it began; joining first is required, since the thread still uses the
    // server that is then destroyed.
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
    // The order matters: Shutdown makes the listening call return, join waits for that, and only
    // then may the server go. The destructor comes through here too, before the members the
    // handlers use are destroyed.
    m_server->Shutdown();
    m_thread.join();
    m_server.reset();
}

std::string ReleaseServer::BaseUrl() const {
    // With port 0 in the options the real port is known only after Start; until then this gives
    // ":0".
    return "http://" + UrlHost(m_options.host) + ":" + std::to_string(m_port);
}

std::string ReleaseServer::ContentUrl() const {
    return BaseUrl() + m_config.contentPath;
}

std::string ReleaseServer::QueryVersionUrl() const {
    return BaseUrl() + QUERY_VERSION_PATH;
}

}  // namespace kiln::tools
