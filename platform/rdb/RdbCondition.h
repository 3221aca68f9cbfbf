#pragma once

#include "platform/rdb/RdbTypes.h"
#include "platform/rdb/SVariable.h"

#include <string>

namespace tarn_idlfile {

// One condition of an update request: column, relation, value, and how it
// joins the conditions before it.
class RdbCondition
{
public:
    const std::string &strcolumnname() const { return m_column; }
    void set_strcolumnname(const std::string &column) { m_column = column; }

    ENConditionRelation enrelation() const { return m_relation; }
    void set_enrelation(ENConditionRelation relation) { m_relation = relation; }

    ENConditionLogic enlogic() const { return m_logic; }
    void set_enlogic(ENConditionLogic logic) { m_logic = logic; }

    const SVariable &msgvalue() const { return m_value; }
    SVariable *mutable_msgvalue() { return &m_value; }

private:
    std::string m_column;
    ENConditionRelation m_relation = REL_EQUAL;
    ENConditionLogic m_logic = LOGIC_AND;
    SVariable m_value;
};

} // namespace tarn_idlfile
