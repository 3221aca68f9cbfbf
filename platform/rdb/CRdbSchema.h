#pragma once

#include <string>
#include <vector>

namespace tarn_dbms {

// The tables of the real-time database that the client may touch, with their
// columns. It is the allow-list of every name that reaches SQL: a table or a
// column not listed here is refused, and the SQL is built from these literals.
class CRdbSchema
{
public:
    enum ColumnType { Int, BigInt, Text };

    struct Column
    {
        const char *name;
        ColumnType type;
    };

    struct Table
    {
        const char *name;
        std::vector<Column> columns;
        // Columns that order a full read and index the table.
        std::vector<const char *> keyColumns;

        const Column *column(const std::string &name) const;
    };

    static const std::vector<Table> &tables();
    static const Table *table(const std::string &name);

    // The columns in which the run-state tables are read, in order: a read
    // record holds its values in this order.
    static const std::vector<std::string> &runProcReadColumns();
    static const std::vector<std::string> &runRedundancyReadColumns();

    // Positions of the values in a record read with those columns.
    enum RunProcColumn {
        ProcAppId, ProcNodeName, ProcName, ProcParam, ProcId,
        ProcIsStartup, ProcToQuit, ProcIsQuit, ProcIsMaster, ProcIsSlave, RunProcColumnCount
    };
    enum RunRedundancyColumn {
        RedAppId, RedNodeName, RedIsActive, RedIsMaster, RedIsSlave, RunRedundancyColumnCount
    };

    // CREATE TABLE / CREATE INDEX statements (IF NOT EXISTS) for every table.
    static std::vector<std::string> createStatements();
};

} // namespace tarn_dbms
