#pragma once

// Enumerations of the real-time database's request and answer records.

namespace tarn_idlfile {

// Type of a value carried by an SVariable.
enum DataType {
    DT_NULL = 0,
    DT_BOOL = 1,
    DT_CHAR = 2,
    DT_INT = 3,
    DT_UINT = 4,
    DT_LONG = 5,
    DT_FLOAT = 6,
    DT_DOUBLE = 7,
    DT_STRING = 8,
};

// How a condition compares its column with its value.
enum ENConditionRelation {
    REL_EQUAL = 0,
    REL_NOT_EQUAL = 1,
    REL_GREATER = 2,
    REL_GREATER_EQUAL = 3,
    REL_LESS = 4,
    REL_LESS_EQUAL = 5,
};

// How a condition joins the conditions before it (the first one's is not used).
enum ENConditionLogic {
    LOGIC_AND = 0,
    LOGIC_OR = 1,
};

} // namespace tarn_idlfile
