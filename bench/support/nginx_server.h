#pragma once
// nginx serving a folder on a loopback port, for benchmarks that download from a real static
// file server. Its configuration, pid file, logs and temporary folders live in a folder of their
// own; it runs in the foreground as one process (no daemon, no workers), started and stopped by
// this object. Without an nginx program, or when it does not come up, Error() says why and the
// benchmark skips.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kiln::bench {

class NginxServer {
public:
    // Serves `root` under http://127.0.0.1:<Port()>/bundles/; `home` holds nginx's own files.
    NginxServer(const std::filesystem::path& root, const std::filesystem::path& home) {
        std::filesystem::create_directories(home);
        const std::string program = FindProgram();
        if (program.empty()) {
            m_error = "nginx is not installed (scripts/setup-deps installs it)";
            return;
        }
        for (int tries = 0; tries < 5 && m_pid <= 0; ++tries) {
            m_port = FreePort();
            WriteConfig(root, home);
            Start(program, home);
        }
        if (m_pid <= 0 && m_error.empty()) {
            m_error = "nginx did not start: " + ReadText(home / "error.log");
        }
    }
    ~NginxServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Empty when it runs.
    const std::string& Error() const { return m_error; }
    int Port() const { return m_port; }
    std::string BaseUrl() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/bundles/";
    }

private:
    static std::string FindProgram() {
        for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
            if (::access(path, X_OK) == 0) {
                return path;
            }
        }
        return "";
    }

    // A port the kernel handed out a moment ago; nginx binds it next (retried when taken).
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        return port;
    }

    static std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void WriteConfig(const std::filesystem::path& root, const std::filesystem::path& home) const {
        const std::string h = home.string();
        std::ofstream(home / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "pid " << h << "/nginx.pid;\nerror_log " << h << "/error.log warn;\n"
            << "events { worker_connections 1024; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
            << "  keepalive_requests 1000000;\n  default_type application/octet-stream;\n"
            << "  client_body_temp_path " << h << "/body;\n  proxy_temp_path " << h << "/proxy;\n"
            << "  fastcgi_temp_path " << h << "/fastcgi;\n  uwsgi_temp_path " << h << "/uwsgi;\n"
            << "  scgi_temp_path " << h << "/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << m_port << " backlog=1024;\n"
            << "    location /bundles/ { alias " << root.string() << "/; }\n  }\n}\n";
    }

    // Runs nginx and waits until it accepts connections; m_pid stays 0 when it exited.
    void Start(const std::string& program, const std::filesystem::path& home) {
        std::filesystem::remove(home / "error.log");
        const std::string prefix = home.string() + "/";
        const std::string config = (home / "nginx.conf").string();
        const std::string errorLog = (home / "error.log").string();
        std::vector<std::string> args = {program, "-p", prefix, "-c", config, "-e", errorLog};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_error = "cannot run " + program;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return;  // exited: the port was taken, or the configuration is refused
            }
            if (Accepts()) {
                m_pid = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    std::string m_error;
    int m_port = 0;
    pid_t m_pid = 0;
};

}  // namespace kiln::bench
