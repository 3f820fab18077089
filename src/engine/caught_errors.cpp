#include "engine/caught_errors.h"

#include <mutex>
#include <utility>

namespace engine {

namespace {

struct Record {
    std::mutex mutex;
    CaughtErrors::Taken taken;
};

Record& TheRecord() {
    static Record record;
    return record;
}

}  // namespace

void CaughtErrors::RecordCurrent() {
    std::exception_ptr error = std::current_exception();
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    if (record.taken.errors.size() < KEPT) {
        record.taken.errors.push_back(std::move(error));
    }
    ++record.taken.count;
}

CaughtErrors::Taken CaughtErrors::Take() {
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    return std::exchange(record.taken, Taken{});
}

std::size_t CaughtErrors::Count() {
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    return record.taken.count;
}

}  // namespace engine
