/*
 * Pairs a column name with the SVariable to write into it; mutable_msgvalue returns a pointer to
 * the held value so that a caller fills it in place.
 */
#pragma once

#include "platform/rdb/SVariable.h"

#include <string>

namespace tarn_idlfile {

// One column := value of an update request.
class RdbUpdateValue
{
public:
    const std::string &strcolumnname() const { return m_column; }
    void set_strcolumnname(const std::string &column) { m_column = column; }

    const SVariable &msgvalue() const { return m_value; }
    SVariable *mutable_msgvalue() { return &m_value; }

private:
    std::string m_column;
    SVariable m_value;
};

} // namespace tarn_idlfile
