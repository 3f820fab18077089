#pragma once
// The `kiln` program running in the background (`kiln serve`, `kiln gameserver`).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace kiln::tools::test {

// In a forked child: the program with `args`; never returns (127 when it cannot start).
[[noreturn]] inline void ExecKiln(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(KILN_PROGRAM)};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(KILN_PROGRAM, argv.data());
    _exit(127);
}

// The program with `args`, standard input empty, its stdout read through a pipe.
class ProgramProcess {
public:
    explicit ProgramProcess(const std::vector<std::string>& args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
            ExecKiln(args);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~ProgramProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    // Reads the output until it holds `text` (or the output ends); true when found.
    bool ReadUntil(const std::string& text) {
        char buffer[512];
        while (m_output.find(text) == std::string::npos) {
            const ssize_t got = read(m_out, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            m_output.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    void Signal(int signal) { kill(m_pid, signal); }
    // Reads the output to its end and waits for the end; the exit code, or -1 when killed by a
    // signal.
    int Wait() {
        ReadUntil("\x01never");
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Sends `signal` and waits for the end.
    int Stop(int signal) {
        Signal(signal);
        return Wait();
    }
    const std::string& Output() const { return m_output; }
    pid_t Pid() const { return m_pid; }
    // The port of the printed "listening on 127.0.0.1:PORT" line, 0 when there is none.
    int PrintedPort() const {
        const std::string listening = "listening on 127.0.0.1:";
        const std::size_t at = m_output.find(listening);
        return at == std::string::npos ? 0 : std::atoi(m_output.c_str() + at + listening.size());
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
};

}  // namespace kiln::tools::test
