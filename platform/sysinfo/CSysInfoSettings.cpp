/*
 * Reads the platform's database settings XML and a separate credentials file into the public
 * containers and m_passwords. load fetches the settings file through SecureFile and hands it to
 * parse, then reads the credentials file and hands it to parseCredentials, accepting a missing
 * credentials file. parse checks each node, database and connection element as it meets it and
 * stops at the first one that fails, naming the problem in error. password later answers lookups
 * from m_passwords.
 */
#include "platform/sysinfo/CSysInfoSettings.h"

#include "platform/util/CFileUtil.h"
#include "platform/util/SecureFile.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace tarn_public {

namespace {

constexpr int MaxTextLength = 255;

// Accepts up to 255 characters with none below space and no DEL, so tabs and line breaks fail; an
// empty string passes, and callers reject it themselves where a name is required.
bool plainText(const QString &text)
{
    if (text.size() > MaxTextLength)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool credentialName(const QString &name)
{
    // Compiled once; the anchors make the whole name match, 1 to 64 letters, digits, underscores,
    // dots, at signs or hyphens, so an empty name fails.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.@-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

// Reads the attributes shared by databases and connections.
bool readTarget(const QXmlStreamAttributes &attrs, QString &service, int &dbType, int &port, QString &user,
                QString &credential, std::string &error)
{
    bool typeOk = false;
    bool portOk = false;
    // All five outputs are written before any check, so they hold the read values even when false
    // is returned.
    dbType = attrs.value(QLatin1String("type")).toInt(&typeOk);
    port = attrs.value(QLatin1String("port")).toInt(&portOk);
    service = attrs.value(QLatin1String("service")).toString();
    user = attrs.value(QLatin1String("user")).toString();
    credential = attrs.value(QLatin1String("credential")).toString();
    if (!typeOk) {
        error = "a database type is not a number";
        return false;
    }
    // Only 1 to 65535 passes; a port of 0 or 70000, or one left out, is rejected.
    if (!portOk || port <= 0 || port > 65535) {
        error = "a database port is not a port number";
        return false;
    }
    if (!plainText(service) || !plainText(user)) {
        error = "a service or user name holds control characters or is too long";
        return false;
    }
    // An empty credential is allowed and later means no password.
    if (!credential.isEmpty() && !credentialName(credential)) {
        error = "a credential name is not a plain name";
        return false;
    }
    return true;
}

// Each of the first three kinds also has a numeric spelling; tsdb has none, and anything else, a
// missing kind included, gives -1.
int connectionKind(const QStringRef &kind)
{
    if (kind == QLatin1String("model_read") || kind == QLatin1String("0"))
        return 0;
    if (kind == QLatin1String("model_write") || kind == QLatin1String("1"))
        return 1;
    if (kind == QLatin1String("history_read") || kind == QLatin1String("2"))
        return 2;
    if (kind == QLatin1String("tsdb"))
        return 3;
    return -1;
}

} // namespace

bool CSysInfoSettings::load(std::string &error)
{
    QByteArray content;
    const QString path = QString::fromStdString(CFileUtil::getPathOfCfgFile(FileName, "platform"));
    QString why;
    // A missing file gets its own message; other failures pass on the reason SecureFile put in
    // why.
    switch (SecureFile::read(path, MaxFileBytes, content, &why)) {
    case SecureFile::ReadStatus::Ok:
        break;
    case SecureFile::ReadStatus::Missing:
        error = "no database settings: " + path.toStdString();
        return false;
    default:
        error = path.toStdString() + ": " + why.toStdString();
        return false;
    }
    if (!parse(content, error)) {
        error = path.toStdString() + ": " + error;
        return false;
    }
    const QString credentials = QString::fromStdString(CFileUtil::getPathOfCfgFile(CredentialsFileName, "platform"));
    // content is reused here; this read is capped at 64 KiB and asks SecureFile for OwnerOnly
    // trust.
    switch (SecureFile::read(credentials, 64 * 1024, content, &why, SecureFile::Trust::OwnerOnly)) {
    case SecureFile::ReadStatus::Ok:
        break;
    case SecureFile::ReadStatus::Missing:
        // With no credentials file every non-empty credential name is unknown, so password returns
        // false for it while load still succeeds.
        m_passwords.clear();
        return true;
    default:
        error = "credentials file " + credentials.toStdString() + ": " + why.toStdString();
        return false;
    }
    return parseCredentials(content, error);
}

bool CSysInfoSettings::parse(const QByteArray &xml, std::string &error)
{
    nodes.clear();
    databases.clear();
    connections.clear();
    timeSeries.clear();
    QXmlStreamReader reader(xml);
    int depth = 0;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // A document type declaration fails the whole file.
        if (reader.tokenType() == QXmlStreamReader::DTD) {
            error = "a document type declaration is not accepted";
            return false;
        }
        if (reader.isEndElement()) {
            --depth;
            continue;
        }
        if (!reader.isStartElement())
            continue;
        ++depth;
        if (depth == 1) {
            if (reader.name() != QLatin1String("sysinfo")) {
                error = "the document element is not <sysinfo>";
                return false;
            }
            sawRoot = true;
            continue;
        }
        // Only children of sysinfo are read; any grandchild fails the parse.
        if (depth > 2) {
            error = "unexpected nesting";
            return false;
        }
        const QXmlStreamAttributes attrs = reader.attributes();
        if (reader.name() == QLatin1String("node")) {
            const QString name = attrs.value(QLatin1String("name")).toString();
            if (name.isEmpty() || !plainText(name)) {
                error = "a node without a plain name";
                return false;
            }
            Node node;
            node.mode = attrs.value(QLatin1String("mode")).toInt();
            node.floatingAddress = attrs.value(QLatin1String("floating_address")) == QLatin1String("1");
            // net2 is read only after a non-empty net1, because the first empty address ends the
            // loop.
            for (const char *key : {"net1", "net2"}) {
                const QString address = attrs.value(QLatin1String(key)).toString().trimmed();
                if (address.isEmpty())
                    break;
                if (!plainText(address) || address.contains(QLatin1Char(' '))) {
                    error = "a network address is not plain text";
                    return false;
                }
                node.addresses << address;
            }
            nodes.insert(name, node);
        } else if (reader.name() == QLatin1String("database")) {
            Database db;
            db.domainId = attrs.value(QLatin1String("domain")).toInt();
            db.nodeName = attrs.value(QLatin1String("node")).toString();
            if (db.nodeName.isEmpty() || !plainText(db.nodeName)) {
                error = "a database without a plain node name";
                return false;
            }
            if (!readTarget(attrs, db.serviceName, db.dbType, db.port, db.userName, db.credential, error))
                return false;
            // Only the exact values 1 and history set these flags; anything else leaves them
            // false.
            db.firstLink = attrs.value(QLatin1String("first_link")) == QLatin1String("1");
            db.history = attrs.value(QLatin1String("role")) == QLatin1String("history");
            databases.push_back(db);
        } else if (reader.name() == QLatin1String("connection")) {
            const int kind = connectionKind(attrs.value(QLatin1String("kind")));
            if (kind < 0) {
                error = "a connection of an unknown kind";
                return false;
            }
            Connection conn;
            conn.host = attrs.value(QLatin1String("host")).toString().trimmed();
            if (conn.host.isEmpty() || !plainText(conn.host) || conn.host.contains(QLatin1Char(' '))) {
                error = "a connection without a plain host";
                return false;
            }
            if (!readTarget(attrs, conn.serviceName, conn.dbType, conn.port, conn.userName, conn.credential, error))
                return false;
            // Time-series connections are kept in a list; the other three kinds are stored under
            // their number.
            if (kind == 3)
                timeSeries.push_back(conn);
            else
                connections.insert(kind, conn);
        }
    }
    if (reader.hasError()) {
        error = "not well-formed XML: " + reader.errorString().toStdString();
        return false;
    }
    if (!sawRoot) {
        error = "empty document";
        return false;
    }
    return true;
}

bool CSysInfoSettings::parseCredentials(const QByteArray &content, std::string &error)
{
    m_passwords.clear();
    // Lines are split on newline and a trailing carriage return is dropped below, so both line
    // endings work.
    const QList<QByteArray> lines = content.split('\n');
    int number = 0;
    for (QByteArray line : lines) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines and lines starting with # are skipped but still counted, so the number in an
        // error matches the file's line.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int colon = line.indexOf(':');
        const QString name = QString::fromUtf8(line.left(colon));
        // colon is -1 with no colon and 0 with an empty name, so both fail before the name pattern
        // is tried.
        if (colon <= 0 || !credentialName(name)) {
            // The line's content is never repeated: it may hold a password.
            error = "credentials file: line " + std::to_string(number) + " is not NAME:PASSWORD";
            m_passwords.clear();
            return false;
        }
        // The password is everything after the first colon, untrimmed, and may itself hold colons.
        m_passwords.insert(name, QString::fromUtf8(line.mid(colon + 1)));
    }
    return true;
}

bool CSysInfoSettings::password(const QString &credential, QString &password) const
{
    password.clear();
    // An empty credential needs no password, so it succeeds with an empty one.
    if (credential.isEmpty())
        return true;
    const auto it = m_passwords.constFind(credential);
    if (it == m_passwords.constEnd())
        return false;
    password = it.value();
    return true;
}

} // namespace tarn_public
