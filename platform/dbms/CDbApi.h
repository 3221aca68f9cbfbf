#pragma once

#include "platform/dbms/CDbBaseApi.h"
#include "platform/dbms/EDbConnType.h"

#include <QString>

#include <memory>

namespace tarn_dbms {

// The platform's database access of one kind (model read, model write,
// history read): the connection that the database settings configure for
// that kind (CSysInfoSettings, "connection" entries).
class CDbApi
{
public:
    explicit CDbApi(EDbConnType kind);
    ~CDbApi();

    CDbApi(const CDbApi &) = delete;
    CDbApi &operator=(const CDbApi &) = delete;

    // False when the settings cannot be read, name no connection of this
    // kind, or the connection cannot be opened.
    bool open();
    void close();

    CDbBaseApi *connection() { return m_conn.get(); }
    QString lastError() const { return m_error; }

private:
    EDbConnType m_kind;
    std::unique_ptr<CDbBaseApi> m_conn;
    QString m_error;
};

} // namespace tarn_dbms
