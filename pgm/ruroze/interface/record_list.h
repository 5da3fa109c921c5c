#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/ruroze.h"

// Records whose buffers go back to the heap unless they are handed over: what an exported operation
// holds until it returns them to its caller.
class RUROZE_RECORD_LIST {
public:
    RUROZE_RECORD_LIST() = default;
    RUROZE_RECORD_LIST(const RUROZE_RECORD_LIST&) = delete;
    RUROZE_RECORD_LIST& operator=(const RUROZE_RECORD_LIST&) = delete;
    ~RUROZE_RECORD_LIST() {
        for (auto& r : m_records) delete[] r.data;
    }

    std::vector<RUROZE_DATA>& records() { return m_records; }
    // A record of its own copy of size bytes.
    void add(unsigned int type, const unsigned char* bytes, unsigned int size) {
        auto data = std::make_unique<unsigned char[]>(size);
        std::memcpy(data.get(), bytes, size);
        m_records.push_back({size, data.get(), type});
        static_cast<void>(data.release());
    }
    // Every record, now the caller's.
    std::vector<RUROZE_DATA> hand_over() { return std::exchange(m_records, {}); }
    void hand_over_to(std::vector<RUROZE_DATA>& to) {
        to.insert(to.end(), m_records.begin(), m_records.end());
        m_records.clear();
    }
    // The single record's buffer, now the caller's.
    unsigned char* hand_over_single(unsigned int& size) {
        RUROZE_CHECK(m_records.size() == 1, "returned_data.size() == 1");
        size = m_records.front().size;
        return std::exchange(m_records.front().data, nullptr);
    }

private:
    std::vector<RUROZE_DATA> m_records;
};
