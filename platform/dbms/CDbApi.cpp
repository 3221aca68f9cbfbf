/*
 * Opens the connection that the database settings configure for one access kind. It loads the
 * settings afresh, finds the entry keyed by the kind's number, turns it into parameters through
 * CDbConnFactory and opens a CDbBaseApi, which it owns until close().
 */
#include "platform/dbms/CDbApi.h"

#include "platform/dbms/CDbConnFactory.h"
#include "platform/sysinfo/CSysInfoSettings.h"

namespace tarn_dbms {

CDbApi::CDbApi(EDbConnType kind)
    : m_kind(kind)
{
}

CDbApi::~CDbApi()
{
    close();
}

bool CDbApi::open()
{
    // Closing first lets open() be called again. A failed open leaves no connection, so
    // connection() then returns null.
    close();
    m_error.clear();
    tarn_public::CSysInfoSettings settings;
    std::string error;
    if (!settings.load(error)) {
        m_error = QString::fromStdString(error);
        return false;
    }
    // Keyed by the enum value: DB_CONN_HIS_READ looks up entry 2.
    const auto it = settings.connections.constFind(static_cast<int>(m_kind));
    if (it == settings.connections.constEnd()) {
        m_error = QStringLiteral("no connection of kind %1 is configured").arg(static_cast<int>(m_kind));
        return false;
    }
    CDbPara para;
    if (!CDbConnFactory::makePara(settings, it.value(), para, m_error))
        return false;
    m_conn.reset(new CDbBaseApi(para));
    if (!m_conn->open()) {
        m_error = m_conn->lastError();
        m_conn.reset();
        return false;
    }
    return true;
}

void CDbApi::close()
{
    if (m_conn)
        m_conn->close();
    m_conn.reset();
}

} // namespace tarn_dbms
