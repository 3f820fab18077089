#pragma once
// RecordQueue<Base>: a first-in first-out list of polymorphic records, each built in place in
// reused memory blocks and given a copy of its text. Blocks are kept when the queue empties,
// so once it has held its largest burst, queueing allocates nothing. Records never move: one
// may stay in use (its Invoke running) while others are queued behind it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "core/messenger_text.h"

template <class Base>
class RecordQueue {
public:
    RecordQueue() = default;
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;
    ~RecordQueue() { clear(); }

    // Appends Record(text, args...), the text given as a view of the queue's own copy. A run of
    // records with one text shares one copy.
    template <class Record, class... Args>
    Record& Emplace(std::string_view text, Args&&... args) {
        static_assert(std::is_base_of_v<Base, Record>);
        static_assert(alignof(Record) <= alignof(std::max_align_t));
        void* memory = Allocate(sizeof(Record), alignof(Record));
        if (!messenger_text::Equal(m_lastText, text)) {
            char* copy = reinterpret_cast<char*>(Allocate(text.size(), 1));
            messenger_text::Copy(copy, text);
            m_lastText = std::string_view(copy, text.size());
        }
        if (m_records.size() == m_records.capacity()) {  // grown before construction: no leak
            m_records.reserve(std::max<std::size_t>(64, 2 * m_records.capacity()));
        }
        Record* record = new (memory) Record(m_lastText, std::forward<Args>(args)...);
        m_records.push_back(record);
        return *record;
    }

    std::size_t size() const { return m_records.size() - m_head; }
    bool empty() const { return m_head == m_records.size(); }
    Base& front() const { return *m_records[m_head]; }
    Base& operator[](std::size_t index) const { return *m_records[m_head + index]; }

    // Destroys the oldest record.
    void PopFront() {
        m_records[m_head]->~Base();
        if (++m_head == m_records.size()) {
            Rewind();
        }
    }

    void clear() {
        for (std::size_t i = m_head; i < m_records.size(); ++i) {
            m_records[i]->~Base();
        }
        Rewind();
    }

private:
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;

    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size;
    };

    std::byte* Allocate(std::size_t size, std::size_t alignment) {
        // The common case: the record fits behind the last one in the current block.
        const auto cursor = reinterpret_cast<std::uintptr_t>(m_cursor);
        const std::uintptr_t start = (cursor + alignment - 1) & ~(alignment - 1);
        if (m_cursor != nullptr && start + size <= reinterpret_cast<std::uintptr_t>(m_end)) {
            m_cursor = reinterpret_cast<std::byte*>(start + size);
            return reinterpret_cast<std::byte*>(start);
        }
        return AllocateInNextBlock(size);
    }

    // Starts the next block (a kept one when it is large enough, else a new one before it).
    std::byte* AllocateInNextBlock(std::size_t size) {
        if (m_cursor != nullptr) {
            ++m_block;  // the rest of a full block stays unused until the queue empties
        }
        if (m_block == m_blocks.size() || size > m_blocks[m_block].size) {
            // A record larger than a block gets a block of its own size.
            const std::size_t blockSize = std::max(BLOCK_SIZE, size);
            m_blocks.insert(
                m_blocks.begin() + static_cast<std::ptrdiff_t>(m_block),
                Block{std::make_unique_for_overwrite<std::byte[]>(blockSize), blockSize});
        }
        std::byte* block = m_blocks[m_block].bytes.get();
        m_cursor = block + size;
        m_end = block + m_blocks[m_block].size;
        return block;
    }

    void Rewind() {
        m_records.clear();
        m_head = 0;
        m_block = 0;
        m_cursor = nullptr;
        m_end = nullptr;
        m_lastText = {};
    }

    std::vector<Block> m_blocks;
    std::size_t m_block = 0;        // the block being filled (none yet while m_cursor is null)
    std::byte* m_cursor = nullptr;  // its first free byte
    std::byte* m_end = nullptr;     // its end
    std::vector<Base*> m_records;
    std::size_t m_head = 0;       // the first record not yet popped
    std::string_view m_lastText;  // the text copy of the newest record
};
