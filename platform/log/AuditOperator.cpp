/*
 * Keeps the current operator name and permission per thread. Each scope saves the previous pair
 * and restores it when it ends.
 */
#include "platform/log/AuditOperator.h"

namespace tarn_public {

namespace {

thread_local QString currentName;
thread_local QString currentPermission;

} // namespace

AuditOperator::AuditOperator(const QString &name, const QString &permission)
    : m_previousName(currentName)
    , m_previousPermission(currentPermission)
{
    currentName = name;
    currentPermission = permission;
}

AuditOperator::~AuditOperator()
{
    // Restoring is right only when scopes end in the reverse order of their opening.
    currentName = m_previousName;
    currentPermission = m_previousPermission;
}

QString AuditOperator::name()
{
    return currentName;
}

QString AuditOperator::permission()
{
    return currentPermission;
}

} // namespace tarn_public
