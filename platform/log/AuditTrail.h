#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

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
    QString detail;           // what was asked where the fields above do not say it
};

// The audit trail of this platform home: JSON lines in <home>/log/audit.log,
// readable by the owner and the group only. Every record is written whole
// with one write and flushed. Never holds a password.
//
// The file rolls by size: when a record would take it past maxBytes(), it
// becomes audit.log.1 (audit.log.1 becomes .2 and so on; the file beyond
// keepFiles() goes) and the record starts a new audit.log. Writers of
// several programs (the launcher, nodedeck-ctl) take an advisory lock on
// "<file>.lock" around the roll and the write, so that no record is lost or
// split; readers take it shared.
class AuditTrail
{
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;
    static constexpr int DefaultKeepFiles = 5;
    // How long a writer or reader waits for the lock before it gives up.
    static constexpr int LockWaitMs = 5000;
    // Longest line the reader takes; a longer one counts as damaged.
    static constexpr int MaxLineBytes = 64 * 1024;

    // filePath empty: the audit file of the active platform home.
    explicit AuditTrail(const QString &filePath = QString());

    static QString defaultFilePath();
    QString filePath() const;

    // Size at which the file rolls, and how many rolled files are kept (at least 1).
    void setLimits(qint64 maxBytes, int keepFiles);
    qint64 maxBytes() const { return m_maxBytes; }
    int keepFiles() const { return m_keepFiles; }

    // Appends one record; false (and the reason logged) when it could not be written.
    bool append(const AuditRecord &record);

    // Every record that can be read, oldest first: the rolled files from the
    // oldest, then the file itself. Lines that are not whole records (a torn
    // last line, garbage) are skipped and counted in *skipped. False when the
    // trail could not be read at all (*error says why); a trail that does not
    // exist yet reads as empty.
    bool readAll(QVector<AuditRecord> &records, int *skipped = nullptr, QString *error = nullptr) const;

    // One record as its JSON line (with the line end), and back; false for a
    // line that is not a record.
    static QByteArray toLine(const AuditRecord &record);
    static bool fromLine(const QByteArray &line, AuditRecord &record);

    // Shorthand for the launcher's own records (source "nodedeck"), written
    // by its command classes. A program that drives those classes and keeps
    // the trail itself (nodedeck-ctl) turns them off, so that no action is
    // recorded twice.
    static bool record(const AuditRecord &record);
    static void setLauncherRecords(bool on);

    // A record of the launcher for the action, taken on behalf of the
    // operator of the open AuditOperator scope, on this computer's node.
    static AuditRecord launcherRecord(const QString &action);

private:
    QString rolledPath(int index) const;
    // How many rolled files there are: .1, .2 ... up to the first missing one.
    int rolledCount() const;
    bool rollIfNeeded(int &fd, qint64 lineSize, QString &error);

    QString m_filePath;
    qint64 m_maxBytes = DefaultMaxBytes;
    int m_keepFiles = DefaultKeepFiles;
};

} // namespace tarn_public
