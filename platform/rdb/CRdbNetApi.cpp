#include "platform/rdb/CRdbNetApi.h"

#include "platform/rdb/CAppDbLock.h"
#include "platform/rdb/CRdbSchema.h"
#include "platform/rdb/CRdbWatchdog.h"
#include "platform/util/JoinedText.h"
#include "platform/util/SecureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_dbms {

using namespace tarn_idlfile;

namespace {

std::atomic<unsigned> s_connectionCounter{0};

// The longest wait for a PostgreSQL server: to connect, and for the answers
// of one call (opening included). The run-state thread's period, which the
// window waits for when it hides, stays within a few seconds on a hung server.
constexpr int ConnectTimeoutSeconds = 3;
constexpr std::chrono::milliseconds AnswerBound{3000};
// Reads whose answers an SQLite client keeps (the run-state reads are two).
constexpr size_t MaxAnswers = 8;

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

// Why a statement failed: the server's error, or the bound that cut it short.
std::string answerError(const QSqlQuery &query, const CRdbWatchdog::Watch &watch)
{
    if (watch.fired())
        return "no answer within " + std::to_string(AnswerBound.count() / 1000) + " s";
    const std::string error = errorText(query.lastError());
    return error.empty() ? "database error" : error;
}

// A column with the value bound to it.
struct BoundColumn
{
    const char *column;
    QVariant value;
};

// A checked update request: every name from the schema, every value bound.
struct UpdatePlan
{
    const CRdbSchema::Table *table = nullptr;
    std::vector<BoundColumn> values;
    std::vector<BoundColumn> conditions;
    std::string where;
    bool onlyEqualities = true;
};

bool planValues(const RdbUpdate &request, UpdatePlan &plan, std::string &error)
{
    const std::string &tableName = request.strtablename();
    for (int i = 0; i < request.msgupdatevalue_size(); ++i) {
        const RdbUpdateValue &v = request.msgupdatevalue(i);
        const CRdbSchema::Column *column = plan.table->column(v.strcolumnname());
        if (!column) {
            error = "unknown column of " + tableName + ": " + v.strcolumnname();
            return false;
        }
        for (const BoundColumn &b : plan.values) {
            if (v.strcolumnname() == b.column) {
                error = "column written twice: " + v.strcolumnname();
                return false;
            }
        }
        QVariant bound;
        if (!bindValue(v.msgvalue(), column->type, bound)) {
            error = "value of the wrong type for " + v.strcolumnname();
            return false;
        }
        plan.values.push_back({column->name, bound});
    }
    return true;
}

bool planConditions(const RdbUpdate &request, UpdatePlan &plan, std::string &error)
{
    const std::string &tableName = request.strtablename();
    for (int i = 0; i < request.msgcondition_size(); ++i) {
        const RdbCondition &c = request.msgcondition(i);
        const CRdbSchema::Column *column = plan.table->column(c.strcolumnname());
        if (!column) {
            error = "unknown column of " + tableName + ": " + c.strcolumnname();
            return false;
        }
        const char *op = relationOperator(c.enrelation());
        if (!op) {
            error = "unknown relation in a condition on " + c.strcolumnname();
            return false;
        }
        if (i > 0 && c.enlogic() != LOGIC_AND && c.enlogic() != LOGIC_OR) {
            error = "unknown logic in a condition on " + c.strcolumnname();
            return false;
        }
        QVariant bound;
        if (!bindValue(c.msgvalue(), column->type, bound)) {
            error = "value of the wrong type for " + c.strcolumnname();
            return false;
        }
        const std::string term = std::string(column->name) + op + "?";
        if (i == 0)
            plan.where = term;
        else // conditions join from left to right
            plan.where = "(" + plan.where + (c.enlogic() == LOGIC_OR ? " OR " : " AND ") + term + ")";
        if (c.enrelation() != REL_EQUAL || (i > 0 && c.enlogic() != LOGIC_AND))
            plan.onlyEqualities = false;
        plan.conditions.push_back({column->name, bound});
    }
    return true;
}

bool planUpdate(const RdbUpdate &request, UpdatePlan &plan, std::string &error)
{
    const std::string &tableName = request.strtablename();
    plan.table = CRdbSchema::table(tableName);
    if (!plan.table)
        error = "unknown table: " + tableName;
    else if (request.msgupdatevalue_size() == 0)
        error = "update of " + tableName + " without a value";
    else if (request.msgcondition_size() == 0)
        error = "update of " + tableName + " without a condition";
    else
        return planValues(request, plan, error) && planConditions(request, plan, error);
    return false;
}

bool execBound(QSqlQuery &query, const std::string &sql, std::initializer_list<const std::vector<BoundColumn> *> lists)
{
    if (!query.prepare(QString::fromStdString(sql)))
        return false;
    for (const std::vector<BoundColumn> *list : lists) {
        for (const BoundColumn &b : *list)
            query.addBindValue(b.value);
    }
    return query.exec();
}

bool execUpdate(QSqlQuery &query, const UpdatePlan &plan)
{
    const std::string sql = std::string("UPDATE ") + plan.table->name + " SET "
        + tarn_public::joinedText(plan.values, ", ", [](const BoundColumn &b) { return std::string(b.column) + " = ?"; })
        + " WHERE " + plan.where;
    return execBound(query, sql, {&plan.values, &plan.conditions});
}

// The row that an update which selected nothing inserts: its values, and
// the condition columns that it does not write.
bool execInsert(QSqlQuery &query, const UpdatePlan &plan)
{
    std::vector<BoundColumn> row = plan.values;
    for (const BoundColumn &c : plan.conditions) {
        bool written = false;
        for (const BoundColumn &v : plan.values)
            written = written || std::string(v.column) == c.column;
        if (!written)
            row.push_back(c);
    }
    const std::string sql = std::string("INSERT INTO ") + plan.table->name + " ("
        + tarn_public::joinedText(row, ", ", [](const BoundColumn &b) { return b.column; }) + ") VALUES ("
        + tarn_public::joinedText(row, ", ", [](const BoundColumn &) { return "?"; }) + ")";
    return execBound(query, sql, {&row});
}

// The update and the insert that may follow it, as one write.
bool execUpdateOrInsert(QSqlQuery &query, const QSqlDatabase &db, const UpdatePlan &plan, bool sqlite)
{
    if (!query.exec(QString::fromLatin1(sqlite ? "BEGIN IMMEDIATE" : "BEGIN")))
        return false;
    const bool written = execUpdate(query, plan) && (query.numRowsAffected() != 0 || execInsert(query, plan))
        && query.exec(QStringLiteral("COMMIT"));
    if (!written)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); // a query of its own keeps the error of the write
    return written;
}

std::string selectSql(const CRdbSchema::Table &table, const std::vector<const CRdbSchema::Column *> &selected,
                      bool bUnordered, bool bDistinct)
{
    const std::string selectList =
        tarn_public::joinedText(selected, ", ", [](const CRdbSchema::Column *c) { return c->name; });
    std::string sql = (bDistinct ? "SELECT DISTINCT " : "SELECT ") + selectList + " FROM " + table.name;
    if (!bUnordered) {
        // DISTINCT may only be ordered by what it selects.
        sql += " ORDER BY " + (bDistinct ? selectList : tarn_public::joinedText(table.keyColumns, ", "));
    }
    return sql;
}

void readRecords(QSqlQuery &query, const std::vector<const CRdbSchema::Column *> &selected, RdbRet &ret)
{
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
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool hasWalFiles(const QString &path)
{
    return QFileInfo::exists(path + QStringLiteral("-shm")) || QFileInfo::exists(path + QStringLiteral("-wal"));
}

bool writable(const QString &path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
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

bool CRdbNetApi::isSqlite() const
{
    return m_settings.driver == CRdbSettings::Sqlite;
}

bool CRdbNetApi::dataVersion(qint64 &version)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return false;
    version = query.value(0).toLongLong();
    return true;
}

void CRdbNetApi::closeConnection()
{
    m_answers.clear();
    m_answersVersion = -1;
    if (!m_added)
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_added = false;
    m_fileKnown = false;
}

bool CRdbNetApi::fileReplaced() const
{
    if (!isSqlite() || !m_fileKnown)
        return false;
    struct stat now {};
    if (::stat(QFile::encodeName(m_settings.sqlitePath).constData(), &now) != 0 || !sameFile(now, m_file))
        return true;
    // A writer has come to a file that was read as unchanging.
    return m_immutable && hasWalFiles(m_settings.sqlitePath);
}

bool CRdbNetApi::ensureOpen()
{
    if (!m_connectCalled)
        return fail("the client is not connected");
    // A connection serves only the thread that opened it, and an SQLite
    // connection only the file that is at the path now (the file may have
    // been deleted or replaced since).
    if (m_added && m_owner == std::this_thread::get_id() && m_db.isOpen() && !fileReplaced())
        return true;
    closeConnection();
    if (!m_settingsOk)
        return fail(m_settingsError);
    if (openConnection())
        return true;
    closeConnection();
    return false;
}

bool CRdbNetApi::databaseLoaded()
{
    if (m_platformInternal || !m_settingsOk || m_settings.requiredLoad.empty()
        || CAppDbLock::isHeld(m_settings.requiredLoad))
        return true;
    // The tables live in that database: while it is not loaded there is
    // nothing to read or write.
    closeConnection();
    return fail("the real-time database " + m_settings.requiredLoad + " is not loaded on this computer");
}

int CRdbNetApi::socketFd() const
{
    return isSqlite() ? -1 : CRdbWatchdog::postgresSocket(m_db);
}

bool CRdbNetApi::openConnection()
{
    const bool sqlite = isSqlite();
    m_db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_connectionName);
    m_added = true;
    m_owner = std::this_thread::get_id();
    m_readOnly = false;
    m_immutable = false;
    if (!m_db.isValid())
        return fail("no Qt SQL driver for " + m_settings.describe());
    return (sqlite ? openSqlite() : openPostgres()) && prepareSchema();
}

bool CRdbNetApi::openSqlite()
{
    const QString folder = QFileInfo(m_settings.sqlitePath).absolutePath();
    const QByteArray path = QFile::encodeName(m_settings.sqlitePath);
    tarn_public::SecureFile::makeDirectory(folder, 0750);
    struct stat before {};
    const bool existed = ::stat(path.constData(), &before) == 0;
    // A file that this user may not write is still read: the launcher of
    // another user shows the run states that the platform writes.
    m_readOnly = existed && (!writable(m_settings.sqlitePath) || !writable(folder));
    // SQLite reads a file in WAL mode only through its shared-memory file,
    // which nobody can make in a folder that is not writable. With neither
    // that nor a log there, nobody writes the file now: it is read as
    // unchanging, until a writer's files appear (see fileReplaced).
    m_immutable = m_readOnly && !writable(folder) && !hasWalFiles(m_settings.sqlitePath);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    if (m_readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    if (m_immutable) {
        options += QStringLiteral(";QSQLITE_OPEN_URI");
        m_db.setDatabaseName(QStringLiteral("file:")
                             + QString::fromLatin1(QUrl::toPercentEncoding(m_settings.sqlitePath, "/"))
                             + QStringLiteral("?immutable=1"));
    } else {
        m_db.setDatabaseName(m_settings.sqlitePath);
    }
    m_db.setConnectOptions(options);
    if (!m_db.open())
        return fail("cannot open " + m_settings.describe() + ": " + errorText(m_db.lastError()));
    struct stat after {};
    if (::stat(path.constData(), &after) != 0 || (existed && !sameFile(before, after)))
        return fail("the file " + m_settings.describe() + " was replaced while it was opened");
    m_file = after;
    m_fileKnown = true;
    return true;
}

bool CRdbNetApi::openPostgres()
{
    QString password;
    std::string error;
    if (!m_settings.readPassword(password, error))
        return fail(error);
    m_db.setHostName(m_settings.host);
    m_db.setPort(m_settings.port);
    m_db.setDatabaseName(m_settings.databaseName);
    m_db.setUserName(m_settings.userName);
    m_db.setPassword(password);
    m_db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(ConnectTimeoutSeconds));
    const bool opened = m_db.open();
    m_db.setPassword(QString()); // kept no longer than needed
    if (!opened)
        return fail("cannot open " + m_settings.describe() + ": " + errorText(m_db.lastError()));
    return true;
}

bool CRdbNetApi::tableExists(QSqlQuery &query, const char *name, bool &exists)
{
    const char *sql = isSqlite()
        ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"
        : "SELECT 1 FROM pg_catalog.pg_class c WHERE c.relname = ? AND c.relkind IN ('r', 'p', 'v', 'f') "
          "AND pg_catalog.pg_table_is_visible(c.oid)";
    if (!query.prepare(QString::fromLatin1(sql)))
        return false;
    query.addBindValue(QString::fromLatin1(name));
    if (!query.exec())
        return false;
    exists = query.next();
    query.finish();
    return !query.lastError().isValid();
}

bool CRdbNetApi::prepareSchema()
{
    std::vector<std::string> statements;
    if (isSqlite() && !m_readOnly) {
        // Several processes read and write the file: readers never wait for
        // the writer, and a writer waits up to the busy timeout for another.
        statements.push_back("PRAGMA journal_mode=WAL");
        statements.push_back("PRAGMA synchronous=NORMAL");
    } else if (!isSqlite()) {
        statements.push_back("SET client_min_messages = warning"); // no notice when another node made a table first
    }

    QSqlQuery query(m_db);
    CRdbWatchdog::Watch watch(socketFd(), AnswerBound);
    for (const std::string &s : statements) {
        if (!query.exec(QString::fromStdString(s)))
            return fail("cannot prepare " + m_settings.describe() + ": " + answerError(query, watch));
    }
    if (m_readOnly)
        return true;
    // Tables are made only where they are missing: a role that may only read
    // and write the rows works with the tables that are there.
    for (const CRdbSchema::Table &table : CRdbSchema::tables()) {
        bool exists = false;
        if (!tableExists(query, table.name, exists))
            return fail("cannot prepare " + m_settings.describe() + ": " + answerError(query, watch));
        if (exists)
            continue;
        for (const std::string &s : CRdbSchema::createStatements(table)) {
            if (!query.exec(QString::fromStdString(s)))
                return fail("cannot make " + std::string(table.name) + " in " + m_settings.describe() + ": "
                            + answerError(query, watch));
        }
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
    if (!databaseLoaded() || !ensureOpen())
        return false;

    const std::string sql = selectSql(*table, selected, bUnordered, bDistinct);
    qint64 version = -1;
    if (isSqlite() && dataVersion(version)) {
        if (version != m_answersVersion) {
            m_answers.clear();
            m_answersVersion = version;
        }
        const auto known = m_answers.find(sql);
        if (known != m_answers.end()) {
            ret = known->second;
            return true;
        }
    }

    std::string error;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        CRdbWatchdog::Watch watch(socketFd(), AnswerBound);
        if (query.exec(QString::fromStdString(sql))) {
            ret.clear();
            readRecords(query, selected, ret);
            if (query.lastError().isValid() || watch.fired())
                error = answerError(query, watch);
        } else {
            error = answerError(query, watch);
        }
    }
    if (!error.empty()) {
        ret.set_failed();
        closeConnection();
        return fail("query of " + tableName + " failed: " + error);
    }
    if (version >= 0 && version == m_answersVersion && m_answers.size() < MaxAnswers)
        m_answers.emplace(sql, ret);
    return true;
}

bool CRdbNetApi::update(const RdbUpdate &request, bool bInsertIfNone)
{
    UpdatePlan plan;
    std::string error;
    if (!planUpdate(request, plan, error))
        return fail(error);
    if (bInsertIfNone && !plan.onlyEqualities)
        return fail("an insert needs equality conditions joined by AND");

    if (!databaseLoaded() || !ensureOpen())
        return false;
    // The data version does not count this connection's own changes.
    m_answers.clear();
    m_answersVersion = -1;
    {
        QSqlQuery query(m_db);
        CRdbWatchdog::Watch watch(socketFd(), AnswerBound);
        const bool written = bInsertIfNone ? execUpdateOrInsert(query, m_db, plan, isSqlite()) : execUpdate(query, plan);
        if (!written || watch.fired())
            error = answerError(query, watch);
    }
    if (!error.empty()) {
        closeConnection();
        return fail("update of " + request.strtablename() + " failed: " + error);
    }
    return true;
}

} // namespace tarn_dbms
