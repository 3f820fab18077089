#include "engine/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace engine {

namespace {
struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks{std::make_shared<ConsoleLogSink>()};
    std::atomic<bool> enabled{true};
};
LogState& State() {
    static LogState* state = new LogState();  // outlives static destructors that still log
    return *state;
}
}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
        case LogLevel::Exception:
            return "exception";
    }
    return "info";
}

void ConsoleLogSink::Write(LogLevel level, std::string_view text) {
    std::FILE* out = level == LogLevel::Info ? stdout : stderr;
    std::fprintf(out, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()),
                 text.data());
    std::fflush(out);
}

FileLogSink::FileLogSink(const std::string& path) : m_out(path, std::ios::app) {}

void FileLogSink::Write(LogLevel level, std::string_view text) {
    m_out << '[' << LogLevelName(level) << "] " << text << '\n';
    m_out.flush();
}

void RingLogSink::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(m_mutex);
    if (m_capacity == 0) {
        return;
    }
    if (m_entries.size() == m_capacity) {
        m_entries.pop_front();
    }
    m_entries.push_back({level, std::string(text)});
}

std::vector<RingLogSink::Entry> RingLogSink::Entries() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

bool RingLogSink::Contains(std::string_view part) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.text.find(part) != std::string::npos; });
}

void RingLogSink::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

void Log::WriteText(LogLevel level, std::string_view text) {
    LogState& state = State();
    if (!state.enabled.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(state.mutex);
    for (const auto& sink : state.sinks) {
        sink->Write(level, text);
    }
}

void Log::SetEnabled(bool enabled) {
    State().enabled.store(enabled, std::memory_order_relaxed);
}

bool Log::IsEnabled() {
    return State().enabled.load(std::memory_order_relaxed);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    std::erase(state.sinks, sink);
}

void Log::ClearSinks() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.clear();
}

void Log::Reset() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.assign(1, std::make_shared<ConsoleLogSink>());
    state.enabled = true;
}

}  // namespace engine
