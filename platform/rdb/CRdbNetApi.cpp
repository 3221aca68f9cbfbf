#include "platform/rdb/CRdbNetApi.h"

#include "platform/rdb/CRdbSchema.h"
#include "platform/util/SecureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace tarn_dbms {

using namespace tarn_idlfile;

namespace {

std::atomic<unsigned> s_connectionCounter{0};

const char *relationOperator(ENConditionRelation relation)
{
    switch (relation) {
    case REL_EQUAL:
        return " = ";
    case REL_NOT_EQUAL:
        return " <> ";
    case REL_GREATER:
        return " > ";
    case REL_GREATER_EQUAL:
        return " >= ";
    case REL_LESS:
        return " < ";
    case REL_LESS_EQUAL:
        return " <= ";
    }
    return nullptr;
}

// The value as a bound parameter for a column of the given type; false for a
// type that does not suit the column.
bool bindValue(const SVariable &value, CRdbSchema::ColumnType column, QVariant &out)
{
    switch (value.edatatype()) {
    case DT_STRING:
        if (column != CRdbSchema::Text)
            return false;
        // An empty text is a text, never NULL.
        out = value.strvalue().empty() ? QString(QLatin1String("")) : QString::fromStdString(value.strvalue());
        return true;
    case DT_BOOL:
    case DT_CHAR:
    case DT_INT:
        if (column == CRdbSchema::Text)
            return false;
        out = value.nvalue();
        return true;
    case DT_UINT:
        if (column == CRdbSchema::Text)
            return false;
        out = static_cast<qlonglong>(static_cast<unsigned>(value.nvalue()));
        return true;
    case DT_LONG:
        if (column == CRdbSchema::Text)
            return false;
        out = static_cast<qlonglong>(value.lvalue());
        return true;
    default:
        return false;
    }
}

std::string errorText(const QSqlError &error)
{
    return error.text().toStdString();
}

} // namespace

CRdbNetApi::CRdbNetApi()
    : m_connectionName(QStringLiteral("tarn_rdb_%1").arg(++s_connectionCounter))
{
}

CRdbNetApi::~CRdbNetApi()
{
    closeConnection();
}

void CRdbNetApi::connect(int domainId, int appId)
{
    closeConnection();
    m_connectCalled = true;
    m_domainId = domainId;
    m_appId = appId;
    m_settings = CRdbSettings();
    m_settingsError.clear();
    m_settingsOk = m_settings.load(m_settingsError);
}

std::string CRdbNetApi::getErr() const
{
    return m_err;
}

bool CRdbNetApi::fail(const std::string &text)
{
    m_err = text;
    return false;
}

void CRdbNetApi::closeConnection()
{
    if (!m_added)
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_added = false;
}

bool CRdbNetApi::ensureOpen()
{
    if (!m_connectCalled)
        return fail("the client is not connected");
    if (m_added && m_owner == std::this_thread::get_id() && m_db.isOpen())
        return true;
    closeConnection();
    if (!m_settingsOk)
        return fail(m_settingsError);
    if (openConnection())
        return true;
    closeConnection();
    return false;
}

bool CRdbNetApi::openConnection()
{
    const bool sqlite = m_settings.driver == CRdbSettings::Sqlite;
    m_db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_connectionName);
    m_added = true;
    m_owner = std::this_thread::get_id();
    if (!m_db.isValid())
        return fail("no Qt SQL driver for " + m_settings.describe());

    if (sqlite) {
        tarn_public::SecureFile::makeDirectory(QFileInfo(m_settings.sqlitePath).absolutePath(), 0750);
        m_db.setDatabaseName(m_settings.sqlitePath);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        QString password;
        std::string error;
        if (!m_settings.readPassword(password, error))
            return fail(error);
        m_db.setHostName(m_settings.host);
        m_db.setPort(m_settings.port);
        m_db.setDatabaseName(m_settings.databaseName);
        m_db.setUserName(m_settings.userName);
        m_db.setPassword(password);
        m_db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!m_db.open())
        return fail("cannot open " + m_settings.describe() + ": " + errorText(m_db.lastError()));

    std::vector<std::string> statements;
    if (sqlite) {
        // Several processes read and write the file: readers never wait for
        // the writer, and a writer waits up to the busy timeout for another.
        statements.push_back("PRAGMA journal_mode=WAL");
        statements.push_back("PRAGMA synchronous=NORMAL");
    }
    else
        statements.push_back("SET client_min_messages = warning"); // no notice for tables already there
    for (const std::string &s : CRdbSchema::createStatements())
        statements.push_back(s);

    QSqlQuery query(m_db);
    for (const std::string &s : statements) {
        if (!query.exec(QString::fromStdString(s)))
            return fail("cannot prepare " + m_settings.describe() + ": " + errorText(query.lastError()));
    }
    return true;
}

bool CRdbNetApi::queryTotal(const std::string &tableName, const std::vector<std::string> &columns, RdbRet &ret,
                            bool bUnordered, bool bDistinct)
{
    ret.set_failed();
    const CRdbSchema::Table *table = CRdbSchema::table(tableName);
    if (!table)
        return fail("unknown table: " + tableName);
    if (columns.empty())
        return fail("no column asked of " + tableName);
    std::vector<const CRdbSchema::Column *> selected;
    for (const std::string &name : columns) {
        const CRdbSchema::Column *column = table->column(name);
        if (!column)
            return fail("unknown column of " + tableName + ": " + name);
        selected.push_back(column);
    }
    if (!ensureOpen())
        return false;

    std::string sql = bDistinct ? "SELECT DISTINCT " : "SELECT ";
    std::string selectList;
    for (size_t i = 0; i < selected.size(); ++i) {
        if (i > 0)
            selectList += ", ";
        selectList += selected[i]->name;
    }
    sql += selectList + " FROM " + table->name;
    if (!bUnordered) {
        sql += " ORDER BY ";
        if (bDistinct) {
            sql += selectList; // DISTINCT may only be ordered by what it selects
        } else {
            for (size_t i = 0; i < table->keyColumns.size(); ++i) {
                if (i > 0)
                    sql += ", ";
                sql += table->keyColumns[i];
            }
        }
    }

    std::string error;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (query.exec(QString::fromStdString(sql))) {
            ret.clear();
            const int count = static_cast<int>(selected.size());
            while (query.next()) {
                RdbRecord *record = ret.add_msgrecord();
                record->reserve(count);
                for (int i = 0; i < count; ++i) {
                    const QVariant value = query.value(i);
                    SVariable *out = record->add_msgvaluearray();
                    switch (selected[static_cast<size_t>(i)]->type) {
                    case CRdbSchema::Int:
                        out->set_edatatype(DT_INT);
                        out->set_lvalue(value.toLongLong());
                        out->set_nvalue(static_cast<int>(out->lvalue()));
                        break;
                    case CRdbSchema::BigInt:
                        out->set_edatatype(DT_LONG);
                        out->set_lvalue(value.toLongLong());
                        out->set_nvalue(static_cast<int>(out->lvalue()));
                        break;
                    case CRdbSchema::Text:
                        out->set_edatatype(DT_STRING);
                        out->set_strvalue(value.toString().toStdString());
                        break;
                    }
                }
            }
            if (query.lastError().isValid())
                error = errorText(query.lastError());
        } else {
            error = errorText(query.lastError());
        }
    }
    if (!error.empty()) {
        ret.set_failed();
        closeConnection();
        return fail("query of " + tableName + " failed: " + error);
    }
    return true;
}

bool CRdbNetApi::update(const RdbUpdate &request, bool bInsertIfNone)
{
    const std::string &tableName = request.strtablename();
    const CRdbSchema::Table *table = CRdbSchema::table(tableName);
    if (!table)
        return fail("unknown table: " + tableName);
    if (request.msgupdatevalue_size() == 0)
        return fail("update of " + tableName + " without a value");
    if (request.msgcondition_size() == 0)
        return fail("update of " + tableName + " without a condition");

    struct Bound
    {
        const char *column;
        QVariant value;
    };
    std::vector<Bound> values;
    for (int i = 0; i < request.msgupdatevalue_size(); ++i) {
        const RdbUpdateValue &v = request.msgupdatevalue(i);
        const CRdbSchema::Column *column = table->column(v.strcolumnname());
        if (!column)
            return fail("unknown column of " + tableName + ": " + v.strcolumnname());
        for (const Bound &b : values) {
            if (v.strcolumnname() == b.column)
                return fail("column written twice: " + v.strcolumnname());
        }
        QVariant bound;
        if (!bindValue(v.msgvalue(), column->type, bound))
            return fail("value of the wrong type for " + v.strcolumnname());
        values.push_back({column->name, bound});
    }

    std::vector<Bound> conditions;
    std::string where;
    bool onlyEqualities = true;
    for (int i = 0; i < request.msgcondition_size(); ++i) {
        const RdbCondition &c = request.msgcondition(i);
        const CRdbSchema::Column *column = table->column(c.strcolumnname());
        if (!column)
            return fail("unknown column of " + tableName + ": " + c.strcolumnname());
        const char *op = relationOperator(c.enrelation());
        if (!op)
            return fail("unknown relation in a condition on " + c.strcolumnname());
        if (i > 0 && c.enlogic() != LOGIC_AND && c.enlogic() != LOGIC_OR)
            return fail("unknown logic in a condition on " + c.strcolumnname());
        QVariant bound;
        if (!bindValue(c.msgvalue(), column->type, bound))
            return fail("value of the wrong type for " + c.strcolumnname());
        const std::string term = std::string(column->name) + op + "?";
        if (i == 0)
            where = term;
        else // conditions join from left to right
            where = "(" + where + (c.enlogic() == LOGIC_OR ? " OR " : " AND ") + term + ")";
        if (c.enrelation() != REL_EQUAL || (i > 0 && c.enlogic() != LOGIC_AND))
            onlyEqualities = false;
        conditions.push_back({column->name, bound});
    }
    if (bInsertIfNone && !onlyEqualities)
        return fail("an insert needs equality conditions joined by AND");

    if (!ensureOpen())
        return false;

    std::string sql = std::string("UPDATE ") + table->name + " SET ";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            sql += ", ";
        sql += std::string(values[i].column) + " = ?";
    }
    sql += " WHERE " + where;

    const bool sqlite = m_settings.driver == CRdbSettings::Sqlite;
    std::string error;
    {
        QSqlQuery query(m_db);
        bool inTransaction = false;
        auto run = [&]() -> bool {
            if (bInsertIfNone) {
                // The update and the insert that may follow form one write.
                if (!query.exec(QString::fromLatin1(sqlite ? "BEGIN IMMEDIATE" : "BEGIN")))
                    return false;
                inTransaction = true;
            }
            if (!query.prepare(QString::fromStdString(sql)))
                return false;
            for (const Bound &b : values)
                query.addBindValue(b.value);
            for (const Bound &b : conditions)
                query.addBindValue(b.value);
            if (!query.exec())
                return false;
            if (!bInsertIfNone)
                return true;
            if (query.numRowsAffected() == 0) {
                std::vector<Bound> row = values;
                for (const Bound &c : conditions) {
                    bool written = false;
                    for (const Bound &v : values)
                        written = written || std::string(v.column) == c.column;
                    if (!written)
                        row.push_back(c);
                }
                std::string insert = std::string("INSERT INTO ") + table->name + " (";
                std::string marks;
                for (size_t i = 0; i < row.size(); ++i) {
                    insert += (i > 0 ? ", " : "") + std::string(row[i].column);
                    marks += i > 0 ? ", ?" : "?";
                }
                insert += ") VALUES (" + marks + ")";
                if (!query.prepare(QString::fromStdString(insert)))
                    return false;
                for (const Bound &b : row)
                    query.addBindValue(b.value);
                if (!query.exec())
                    return false;
            }
            if (!query.exec(QStringLiteral("COMMIT")))
                return false;
            inTransaction = false;
            return true;
        };
        if (!run()) {
            error = errorText(query.lastError());
            if (error.empty())
                error = "database error";
            if (inTransaction)
                query.exec(QStringLiteral("ROLLBACK"));
        }
    }
    if (!error.empty()) {
        closeConnection();
        return fail("update of " + tableName + " failed: " + error);
    }
    return true;
}

} // namespace tarn_dbms
