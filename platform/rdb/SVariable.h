#pragma once

#include "platform/rdb/RdbTypes.h"

#include <cstdint>
#include <string>

namespace tarn_idlfile {

// One value of a request or of an answer record. A value read from an integer
// column carries both nvalue (truncated to int) and lvalue; one read from a
// text column carries strvalue.
class SVariable
{
public:
    DataType edatatype() const { return m_type; }
    void set_edatatype(DataType type) { m_type = type; }

    int nvalue() const { return m_int; }
    void set_nvalue(int value) { m_int = value; }

    int64_t lvalue() const { return m_long; }
    void set_lvalue(int64_t value) { m_long = value; }

    const std::string &strvalue() const { return m_str; }
    void set_strvalue(const std::string &value) { m_str = value; }

private:
    DataType m_type = DT_NULL;
    int m_int = 0;
    int64_t m_long = 0;
    std::string m_str;
};

} // namespace tarn_idlfile
