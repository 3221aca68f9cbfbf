#pragma once

#include <QString>

namespace tarn_public {

// The operator on whose behalf the launcher acts right now. A page that has
// passed the permission dialog holds one of these while it asks for the
// command (the command runs inside that request), and the command reads it
// for its audit record. Scopes nest; the previous one comes back when the
// inner one ends. Kept per thread: commands run on the GUI thread.
class AuditOperator
{
public:
    AuditOperator(const QString &name, const QString &permission);
    ~AuditOperator();
    AuditOperator(const AuditOperator &) = delete;
    AuditOperator &operator=(const AuditOperator &) = delete;

    // Empty when no scope is open.
    static QString name();
    static QString permission();

private:
    QString m_previousName;
    QString m_previousPermission;
};

} // namespace tarn_public
