/*
 * Collects the database check's configuration as XML fragments and a credentials text, then writes
 * all of it into a test home in one go. node(), database(), connection() and credential() only
 * append to three buffers, so their call order is the order of the written records. write() puts
 * this computer's node first and produces the credentials file, the node and location models,
 * sysinfo.xml and platform.xml.
 */
#include "tests/support/DbCheckHome.h"

#include "tests/support/TestHome.h"

#include <QFile>
#include <QHostInfo>

namespace {

// Builds one XML attribute with a leading space and an escaped value, e.g. attr("port", "5432")
// gives ` port="5432"`.
QByteArray attr(const char *name, const QString &value)
{
    return QByteArray(" ") + name + "=\"" + value.toHtmlEscaped().toUtf8() + "\"";
}

} // namespace

void DbCheckHome::node(const QString &name, int mode, const QStringList &addresses, bool enabled,
                       bool floatingAddress)
{
    m_nodes += "    <RECORD" + attr("NODE_NAME", name) + attr("IS_USED", enabled ? "1" : "0")
        + " NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>\n";
    m_settings += "    <node" + attr("name", name) + attr("mode", QString::number(mode));
    // The first address becomes net1 and every later one net2.
    for (int i = 0; i < addresses.size(); ++i)
        m_settings += attr(i == 0 ? "net1" : "net2", addresses.at(i));
    if (floatingAddress)
        m_settings += " floating_address=\"1\"";
    m_settings += "/>\n";
}

void DbCheckHome::database(const QString &nodeName, int type, const QString &service, int port, const QString &user,
                           const QString &credential, bool firstLink)
{
    // The credential attribute is left out when it is empty, and first_link appears only when it
    // is set.
    m_settings += "    <database domain=\"1\"" + attr("node", nodeName) + attr("type", QString::number(type))
        + attr("service", service) + attr("port", QString::number(port)) + attr("user", user)
        + (credential.isEmpty() ? QByteArray() : attr("credential", credential))
        + (firstLink ? " first_link=\"1\"" : "") + "/>\n";
}

void DbCheckHome::connection(const QString &kind, const QString &host, int type, const QString &service, int port,
                             const QString &user, const QString &credential)
{
    m_settings += "    <connection" + attr("kind", kind) + attr("host", host) + attr("type", QString::number(type))
        + attr("service", service) + attr("port", QString::number(port)) + attr("user", user)
        + (credential.isEmpty() ? QByteArray() : attr("credential", credential)) + "/>\n";
}

void DbCheckHome::credential(const QString &name, const QString &password)
{
    // Adds one name:password line per call, with neither part escaped.
    m_credentials += name.toUtf8() + ':' + password.toUtf8() + '\n';
}

bool DbCheckHome::write(const TestHome &home, quint16 keepAlivePort) const
{
    const QByteArray host = QHostInfo::localHostName().toHtmlEscaped().toUtf8();
    // This computer's record comes before the caller's nodes and is always used and at location 1.
    const QByteArray nodes = "    <RECORD NODE_NAME=\"" + host + "\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>\n"
        + m_nodes;
    const QString credentials = home.path(QStringLiteral("conf/platform/db.credentials"));
    QFile file(credentials);
    // A short write counts as a failure, and the file is made owner-only before any other file is
    // written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(m_credentials) != m_credentials.size())
        return false;
    file.close();
    // The chain stops at the first step that fails, and the remaining files are then not written.
    return QFile::setPermissions(credentials, QFile::ReadOwner | QFile::WriteOwner)
        && home.writeModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), nodes)
        && home.writeModel(QStringLiteral("SYS_MODEL_LOCATION_INFO.xml"),
                           "    <RECORD LOCATION_ID=\"1\" DOMAIN_ID=\"1\"/>\n")
        && home.writeFile(QStringLiteral("conf/platform/sysinfo.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sysinfo>\n" + m_settings + "</sysinfo>\n")
        && home.writeFile(QStringLiteral("conf/platform/platform.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n    <platform>\n"
                          "        <language>zh</language>\n        <keepalive_port>"
                              + QByteArray::number(keepAlivePort) + "</keepalive_port>\n    </platform>\n</config>\n");
}
