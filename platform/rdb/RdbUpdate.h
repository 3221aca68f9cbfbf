#pragma once

#include "platform/rdb/RdbCondition.h"
#include "platform/rdb/RdbUpdateValue.h"

#include <deque>
#include <string>

namespace tarn_idlfile {

// An update request: the table, the conditions that select the rows and the
// values to write into them. Pointers returned by add_ and mutable_ stay valid
// while the request lives.
class RdbUpdate
{
public:
    const std::string &strtablename() const { return m_table; }
    void set_strtablename(const std::string &table) { m_table = table; }

    int msgcondition_size() const { return static_cast<int>(m_conditions.size()); }
    const RdbCondition &msgcondition(int index) const { return m_conditions.at(static_cast<size_t>(index)); }
    RdbCondition *mutable_msgcondition(int index) { return &m_conditions.at(static_cast<size_t>(index)); }
    RdbCondition *add_msgcondition()
    {
        m_conditions.emplace_back();
        return &m_conditions.back();
    }

    int msgupdatevalue_size() const { return static_cast<int>(m_values.size()); }
    const RdbUpdateValue &msgupdatevalue(int index) const { return m_values.at(static_cast<size_t>(index)); }
    RdbUpdateValue *mutable_msgupdatevalue(int index) { return &m_values.at(static_cast<size_t>(index)); }
    RdbUpdateValue *add_msgupdatevalue()
    {
        m_values.emplace_back();
        return &m_values.back();
    }

private:
    std::string m_table;
    std::deque<RdbCondition> m_conditions;
    std::deque<RdbUpdateValue> m_values;
};

} // namespace tarn_idlfile
