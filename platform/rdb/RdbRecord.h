#pragma once

#include "platform/rdb/SVariable.h"

#include <vector>

namespace tarn_idlfile {

// One row of a query answer: its values in the order of the requested columns.
// An index outside the record reads as an empty value.
class RdbRecord
{
public:
    int msgvaluearray_size() const { return static_cast<int>(m_values.size()); }
    const SVariable &msgvaluearray(int index) const
    {
        static const SVariable empty;
        if (index < 0 || static_cast<size_t>(index) >= m_values.size())
            return empty;
        return m_values[static_cast<size_t>(index)];
    }
    SVariable *add_msgvaluearray()
    {
        m_values.emplace_back();
        return &m_values.back();
    }
    void reserve(int count) { m_values.reserve(static_cast<size_t>(count)); }

private:
    std::vector<SVariable> m_values;
};

} // namespace tarn_idlfile
