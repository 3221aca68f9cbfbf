#pragma once

#include <QDateTime>
#include <QString>

namespace tarn_public {

// One privileged action as the operator's audit trail keeps it.
struct AuditRecord
{
    QDateTime when;           // UTC; append() fills it in when it is not valid
    QString source;           // the program that acted: "nodedeck", "nodedeck-ctl"
    QString operatorName;     // who passed the permission check; empty when none was asked
    QString permission;       // the permission checked, e.g. "FUNC_NOM_SYSTEM_EXIT"
    QString action;           // e.g. "system.stop", "app.restart", "proc.kill", "permission.refused"
    QString node;
    QString application;
    QString process;
    qint64 pid = -1;          // -1: no process id applies
    QString outcome;          // as the program reported it to the operator
};

// The audit trail of this platform home: JSON lines in <home>/log/audit.log,
// readable by the owner and the group only. Every record is written whole
// with one write and flushed. Never holds a password.
class AuditTrail
{
public:
    // filePath empty: the audit file of the active platform home.
    explicit AuditTrail(const QString &filePath = QString());

    static QString defaultFilePath();
    QString filePath() const;

    // Appends one record; false (and the reason logged) when it could not be written.
    bool append(const AuditRecord &record);

    // Shorthand for the launcher's own records (source "nodedeck").
    static bool record(const AuditRecord &record);

private:
    QString m_filePath;
};

} // namespace tarn_public
