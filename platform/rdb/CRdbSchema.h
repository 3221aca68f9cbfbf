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
        std::string indexName() const;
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

    // The statements that make a table and its index (IF NOT EXISTS, for
    // clients that race to make it). The client runs them only for a table
    // that is missing, so that a role without the right to create tables
    // works with tables that are there.
    static std::vector<std::string> createStatements(const Table &table);
};

} // namespace tarn_dbms
