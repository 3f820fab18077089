#pragma once
// The engine log: four severities, one global on/off switch and any number of sinks (console,
// file, in-memory ring). Texts use positional placeholders ("{0} of {1}"), formatted with fmt.
// Thread-safe: a worker thread may log; sinks are called under the log's lock.

#include <fmt/format.h>

#include <cstddef>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error, Exception };

const char* LogLevelName(LogLevel level);

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view text) = 0;
};

// Writes "[level] text" lines: information to stdout, the rest to stderr.
class ConsoleLogSink : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override;
};

// Appends "[level] text" lines to a file, flushed per line so a crash loses nothing.
class FileLogSink : public LogSink {
public:
    explicit FileLogSink(const std::string& path);
    void Write(LogLevel level, std::string_view text) override;

private:
    std::ofstream m_out;
};

// Keeps the last `capacity` entries in memory, for an in-game log viewer and for tests.
class RingLogSink : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string text;
    };
    explicit RingLogSink(std::size_t capacity = 1000) : m_capacity(capacity) {}
    void Write(LogLevel level, std::string_view text) override;
    std::vector<Entry> Entries() const;
    // Whether any kept entry's text contains `part`.
    bool Contains(std::string_view part) const;
    void Clear();

private:
    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

class Log {
public:
    template <class... A>
    static void Info(std::string_view format, A&&... args) {
        Write(LogLevel::Info, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Warning(std::string_view format, A&&... args) {
        Write(LogLevel::Warning, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Error(std::string_view format, A&&... args) {
        Write(LogLevel::Error, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Exception(std::string_view format, A&&... args) {
        Write(LogLevel::Exception, format, std::forward<A>(args)...);
    }

    // With arguments the text is a format; without, it is written as it stands.
    template <class... A>
    static void Write(LogLevel level, std::string_view format, A&&... args) {
        if (!IsEnabled()) {
            return;
        }
        if constexpr (sizeof...(A) == 0) {
            WriteText(level, format);
        } else {
            WriteText(level, fmt::vformat(format, fmt::make_format_args(args...)));
        }
    }

    static void WriteText(LogLevel level, std::string_view text);

    static void SetEnabled(bool enabled);
    static bool IsEnabled();

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    static void ClearSinks();
    // Back to the start state: enabled, one console sink.
    static void Reset();
};

}  // namespace engine
