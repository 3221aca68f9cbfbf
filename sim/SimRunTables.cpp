/*
 * Wraps the run-state tables of the real-time database behind CRdbNetApi. Writes build an
 * RdbUpdate from a table name, equality conditions joined with AND, and typed column values.
 * processRequest keys the process table by node, process name and application. appRequest keys the
 * redundancy table by node and application. Reads fetch a whole table and pick columns by
 * CRdbSchema index. The calls the header documents as creating a missing row pass true as update's
 * second argument, and the others pass false.
 */
#include "sim/SimRunTables.h"

#include "platform/rdb/CRdbSchema.h"
#include "model/SharedConstants.h"

#include <utility>

using namespace tarn_idlfile;

namespace {


// Each setter tags the data type together with the matching value field, so that the type and the
// filled field agree.
void setString(SVariable *value, const std::string &text)
{
    value->set_edatatype(DT_STRING);
    value->set_strvalue(text);
}

void setInt(SVariable *value, int number)
{
    value->set_edatatype(DT_INT);
    value->set_nvalue(number);
}

void setLong(SVariable *value, qint64 number)
{
    value->set_edatatype(DT_LONG);
    value->set_lvalue(number);
}

// Every condition is an equality joined with AND, so a row must match all of them to be updated.
void addCondition(RdbUpdate &request, const char *column, const std::string &text)
{
    RdbCondition *c = request.add_msgcondition();
    c->set_strcolumnname(column);
    c->set_enrelation(REL_EQUAL);
    c->set_enlogic(LOGIC_AND);
    setString(c->mutable_msgvalue(), text);
}

void addCondition(RdbUpdate &request, const char *column, int number)
{
    RdbCondition *c = request.add_msgcondition();
    c->set_strcolumnname(column);
    c->set_enrelation(REL_EQUAL);
    c->set_enlogic(LOGIC_AND);
    setInt(c->mutable_msgvalue(), number);
}

RdbUpdateValue *addValue(RdbUpdate &request, const char *column)
{
    RdbUpdateValue *v = request.add_msgupdatevalue();
    v->set_strcolumnname(column);
    return v;
}

// Values are added in list order, one update value per pair.
void addInts(RdbUpdate &request, std::initializer_list<std::pair<const char *, int>> values)
{
    for (const auto &value : values)
        setInt(addValue(request, value.first)->mutable_msgvalue(), value.second);
}

RdbUpdate processRequest(const std::string &node, int appId, const std::string &procName)
{
    RdbUpdate request;
    request.set_strtablename(TABLE_RUN_PROC);
    addCondition(request, "node_name", node);
    addCondition(request, "proc_name", procName);
    addCondition(request, "app_id", appId);
    return request;
}

RdbUpdate appRequest(const std::string &node, int appId)
{
    RdbUpdate request;
    request.set_strtablename(TABLE_RUN_REDUNDANCY);
    addCondition(request, "node_name", node);
    addCondition(request, "app_id", appId);
    return request;
}

} // namespace

SimRunTables::SimRunTables()
{
    m_api.setPlatformInternal(true);
    m_api.connect(1, 1);
}

bool SimRunTables::readProcesses(std::vector<ProcRow> &rows)
{
    // rows is cleared first, so a failed read leaves it empty rather than stale.
    rows.clear();
    RdbRet ret;
    if (!m_api.queryTotal(TABLE_RUN_PROC, tarn_dbms::CRdbSchema::runProcReadColumns(), ret, false, false) || ret.msgrecord_size() < 0)
        return false;
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const RdbRecord &r = ret.msgrecord(i);
        ProcRow row;
        // The CRdbSchema indexes are positions in runProcReadColumns, so that column list and
        // these constants must stay in step.
        row.appId = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcAppId).nvalue();
        row.nodeName = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcNodeName).strvalue();
        row.procName = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcName).strvalue();
        row.procParam = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcParam).strvalue();
        // proc_id is read through lvalue, matching the DT_LONG that setLong writes.
        row.procId = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcId).lvalue();
        row.isStartup = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsStartup).nvalue();
        row.toQuit = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcToQuit).nvalue();
        row.isQuit = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsQuit).nvalue();
        row.isMaster = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsMaster).nvalue();
        row.isSlave = r.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsSlave).nvalue();
        rows.push_back(std::move(row));
    }
    return true;
}

bool SimRunTables::readApps(std::vector<AppRow> &rows)
{
    rows.clear();
    RdbRet ret;
    if (!m_api.queryTotal(TABLE_RUN_REDUNDANCY, tarn_dbms::CRdbSchema::runRedundancyReadColumns(), ret, false, false) || ret.msgrecord_size() < 0)
        return false;
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const RdbRecord &r = ret.msgrecord(i);
        AppRow row;
        row.appId = r.msgvaluearray(tarn_dbms::CRdbSchema::RedAppId).nvalue();
        row.nodeName = r.msgvaluearray(tarn_dbms::CRdbSchema::RedNodeName).strvalue();
        row.isActive = r.msgvaluearray(tarn_dbms::CRdbSchema::RedIsActive).nvalue();
        row.isMaster = r.msgvaluearray(tarn_dbms::CRdbSchema::RedIsMaster).nvalue();
        row.isSlave = r.msgvaluearray(tarn_dbms::CRdbSchema::RedIsSlave).nvalue();
        rows.push_back(std::move(row));
    }
    return true;
}

bool SimRunTables::findProcess(const std::string &node, int appId, const std::string &procName, ProcRow &row,
                               bool &found)
{
    // found is reset before the read, so a failed read and a missing row both leave it false. They
    // differ only in the return value.
    found = false;
    std::vector<ProcRow> rows;
    if (!readProcesses(rows))
        return false;
    for (const ProcRow &r : rows) {
        // The first matching row wins. The whole table is read on every call, which is what the
        // polling loop of a running process pays for each round.
        if (r.nodeName == node && r.appId == appId && r.procName == procName) {
            row = r;
            found = true;
            break;
        }
    }
    return true;
}

bool SimRunTables::registerProcess(const std::string &node, int appId, const std::string &procName,
                                   const std::string &procParam, qint64 pid, bool master)
{
    RdbUpdate request = processRequest(node, appId, procName);
    setString(addValue(request, "proc_param")->mutable_msgvalue(), procParam);
    setLong(addValue(request, "proc_id")->mutable_msgvalue(), pid);
    // to_quit is reset to 0, so an earlier quit request does not end the new process on its first
    // look. is_master and is_slave are always opposite.
    addInts(request, {{"is_startup", 1}, {"to_quit", 0}, {"is_quit", 0}, {"is_master", master ? 1 : 0},
                      {"is_slave", master ? 0 : 1}, {"is_fault", 0}, {"is_regist", 1}, {"is_active", 1}});
    return m_api.update(request, true);
}

bool SimRunTables::markQuit(const std::string &node, int appId, const std::string &procName, qint64 pid)
{
    RdbUpdate request = processRequest(node, appId, procName);
    // With pid 0 the row is marked whatever process it names. With a pid, the extra proc_id
    // condition leaves the row alone once another process has registered it.
    if (pid > 0) {
        RdbCondition *c = request.add_msgcondition();
        c->set_strcolumnname("proc_id");
        c->set_enrelation(REL_EQUAL);
        c->set_enlogic(LOGIC_AND);
        setLong(c->mutable_msgvalue(), pid);
    }
    // to_quit is left as it is here; registerProcess clears it on the next start.
    addInts(request, {{"is_startup", 0}, {"is_quit", 1}, {"is_regist", 0}, {"is_active", 0}});
    return m_api.update(request, false);
}

bool SimRunTables::requestQuit(const std::string &node, int appId, const std::string &procName)
{
    RdbUpdate request = processRequest(node, appId, procName);
    // Only the flag is set; the process itself sees it on its next poll of the row.
    addInts(request, {{"to_quit", 1}});
    return m_api.update(request, false);
}

bool SimRunTables::setProcId(const std::string &node, int appId, const std::string &procName, qint64 pid)
{
    RdbUpdate request = processRequest(node, appId, procName);
    // Only proc_id changes, so the startup and quit flags keep their values.
    setLong(addValue(request, "proc_id")->mutable_msgvalue(), pid);
    return m_api.update(request, false);
}

bool SimRunTables::setAppActive(const std::string &node, int appId, bool master)
{
    RdbUpdate request = appRequest(node, appId);
    // is_master and is_slave are written as opposites, as in registerProcess.
    addInts(request, {{"is_active", 1}, {"is_master", master ? 1 : 0}, {"is_slave", master ? 0 : 1}});
    return m_api.update(request, true);
}

bool SimRunTables::setAppInactive(const std::string &node, int appId)
{
    RdbUpdate request = appRequest(node, appId);
    addInts(request, {{"is_active", 0}});
    return m_api.update(request, false);
}
