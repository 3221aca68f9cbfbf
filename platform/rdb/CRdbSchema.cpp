/*
 * Holds the fixed description of the two run-state tables and turns it into lookups and
 * table-making statements. tables() builds one static list on first use, so the pointers that
 * table() and Table::column() return stay valid for the life of the process. Both look names up by
 * exact, case-sensitive comparison and give nullptr for an unknown name. createStatements() joins
 * a table's columns with its read-column list to make a CREATE TABLE and a CREATE INDEX that
 * covers the reads.
 */
#include "platform/rdb/CRdbSchema.h"

#include "platform/util/JoinedText.h"

#include <algorithm>

namespace tarn_dbms {

const CRdbSchema::Column *CRdbSchema::Table::column(const std::string &wanted) const
{
    for (const Column &c : columns) {
        if (wanted == c.name)
            return &c;
    }
    return nullptr;
}

const std::vector<CRdbSchema::Table> &CRdbSchema::tables()
{
    static const std::vector<Table> all = {
        {"sys_run_proc_info",
         {{"app_id", Int},
          {"node_name", Text},
          {"proc_name", Text},
          {"proc_param", Text},
          {"proc_id", BigInt},
          {"is_startup", Int},
          {"to_quit", Int},
          {"is_quit", Int},
          {"is_master", Int},
          {"is_slave", Int},
          {"is_fault", Int},
          {"is_regist", Int},
          {"is_active", Int}},
         {"node_name", "app_id", "proc_name", "proc_param"}},
        {"sys_run_redundancy_info",
         {{"app_id", Int}, {"node_name", Text}, {"is_active", Int}, {"is_master", Int}, {"is_slave", Int}},
         {"node_name", "app_id"}},
    };
    return all;
}

const CRdbSchema::Table *CRdbSchema::table(const std::string &name)
{
    for (const Table &t : tables()) {
        if (name == t.name)
            return &t;
    }
    return nullptr;
}

namespace {

// Every column is NOT NULL with a zero or empty default, so a row inserted with only some columns
// set still reads back with a value in each.
std::string columnDefinition(const CRdbSchema::Column &c)
{
    switch (c.type) {
    case CRdbSchema::Int:
        return std::string(c.name) + " INTEGER NOT NULL DEFAULT 0";
    case CRdbSchema::BigInt:
        return std::string(c.name) + " BIGINT NOT NULL DEFAULT 0";
    case CRdbSchema::Text:
        break;
    }
    // Text leaves the switch and lands here, and so does any other value of the type.
    return std::string(c.name) + " TEXT NOT NULL DEFAULT ''";
}

} // namespace

std::string CRdbSchema::Table::indexName() const
{
    return std::string(name) + "_key";
}

std::vector<std::string> CRdbSchema::createStatements(const Table &t)
{
    // The index leads with the key and goes on with the columns that the
    // run-state reads select, so that a read ordered by the key walks the
    // index alone instead of looking every row up in the table.
    std::vector<std::string> indexed(t.keyColumns.begin(), t.keyColumns.end());
    // Any table other than sys_run_proc_info takes the redundancy read columns. For
    // sys_run_proc_info the index becomes node_name, app_id, proc_name and proc_param, followed by
    // proc_id, is_startup, to_quit, is_quit, is_master and is_slave. Read columns that are already
    // key columns are skipped, so app_id and node_name appear only once.
    const std::vector<std::string> &read = t.name == std::string("sys_run_proc_info") ? runProcReadColumns()
                                                                                       : runRedundancyReadColumns();
    for (const std::string &column : read) {
        if (std::find(indexed.begin(), indexed.end(), column) == indexed.end())
            indexed.push_back(column);
    }
    return {std::string("CREATE TABLE IF NOT EXISTS ") + t.name + " ("
                + tarn_public::joinedText(t.columns, ", ", columnDefinition) + ")",
            "CREATE INDEX IF NOT EXISTS " + t.indexName() + " ON " + t.name + " ("
                + tarn_public::joinedText(indexed, ", ") + ")"};
}

const std::vector<std::string> &CRdbSchema::runProcReadColumns()
{
    static const std::vector<std::string> columns = {"app_id",  "node_name", "proc_name", "proc_param", "proc_id",
                                                     "is_startup", "to_quit", "is_quit",   "is_master",  "is_slave"};
    return columns;
}

const std::vector<std::string> &CRdbSchema::runRedundancyReadColumns()
{
    static const std::vector<std::string> columns = {"app_id", "node_name", "is_active", "is_master", "is_slave"};
    return columns;
}

} // namespace tarn_dbms
