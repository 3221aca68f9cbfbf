#pragma once

#include "platform/rdb/RdbRecord.h"

#include <deque>

namespace tarn_idlfile {

// The answer of a query: one record per row. After a failed query the answer
// holds no record and its record count is -1.
class RdbRet
{
public:
    int msgrecord_size() const { return m_failed ? -1 : static_cast<int>(m_records.size()); }
    const RdbRecord &msgrecord(int index) const
    {
        static const RdbRecord empty;
        if (index < 0 || static_cast<size_t>(index) >= m_records.size())
            return empty;
        return m_records[static_cast<size_t>(index)];
    }
    RdbRecord *add_msgrecord()
    {
        m_records.emplace_back();
        return &m_records.back();
    }

    // Empty and valid.
    void clear()
    {
        m_records.clear();
        m_failed = false;
    }
    // Empty, with a record count of -1.
    void set_failed()
    {
        m_records.clear();
        m_failed = true;
    }

private:
    std::deque<RdbRecord> m_records;
    bool m_failed = false;
};

} // namespace tarn_idlfile
