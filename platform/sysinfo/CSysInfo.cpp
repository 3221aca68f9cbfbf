/*
 * Answers node, domain and database questions by joining two XML model files with the settings
 * held in CSysInfoSettings. load reads the settings and then the model, setUp takes both from its
 * caller, and readModel fills m_nodes and m_locationDomain through readRecords. The get methods
 * only read these maps and m_settings, so an absent or broken model file shows up later as
 * NotFound rather than as a load failure.
 */
#include "platform/sysinfo/CSysInfo.h"

#include "platform/log/LogText.h"
#include "platform/log/LogMacros.h"
#include "platform/util/SecureFile.h"
#include "platform/util/PlatformHome.h"

#include <QXmlStreamReader>

#include <functional>

namespace tarn_public {

namespace {

constexpr qint64 MaxModelBytes = 64 * 1024 * 1024;

// Calls record with the attributes of every child element of the document
// element. A file that cannot be read or parsed gives no records.
void readRecords(const QString &path, const std::function<void(const QXmlStreamAttributes &)> &record)
{
    QByteArray content;
    // Any status other than Ok, a missing file included, ends here with no records.
    if (SecureFile::read(path, MaxModelBytes, content) != SecureFile::ReadStatus::Ok)
        return;
    QXmlStreamReader reader(content);
    // Attributes are gathered first and handed to record only after the whole document parsed
    // without error, so a file broken halfway gives nothing.
    std::vector<QXmlStreamAttributes> records;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // A document type declaration drops the whole file.
        if (reader.tokenType() == QXmlStreamReader::DTD)
            return;
        if (reader.isStartElement()) {
            ++depth;
            // Depth 1 is the document element and depth 2 its children, so for a root holding r,
            // which holds x, only r yields a record.
            if (depth == 2)
                records.push_back(reader.attributes());
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (reader.hasError())
        return;
    for (const QXmlStreamAttributes &attrs : records)
        record(attrs);
}

int number(const QXmlStreamAttributes &attrs, const char *name)
{
    return attrs.value(QLatin1String(name)).trimmed().toInt();
}

} // namespace

bool createSysInfoInstance(boost::shared_ptr<CSysInfoInterface> &instance)
{
    instance.reset();
    boost::shared_ptr<CSysInfo> info(new CSysInfo);
    std::string error;
    if (!info->load(error)) {
        LOG_ERROR("createSysInfoInstance(): %s", logText(error).c_str());
        return false;
    }
    instance = info;
    return true;
}

bool CSysInfo::load(std::string &error)
{
    if (!m_settings.load(error))
        return false;
    readModel(PlatformHome::modelDir());
    return true;
}

void CSysInfo::setUp(const CSysInfoSettings &settings, const QString &modelDir)
{
    m_settings = settings;
    readModel(modelDir);
}

void CSysInfo::readModel(const QString &modelDir)
{
    m_nodes.clear();
    m_locationDomain.clear();
    // The location file is read before the node file, and each file fills only its own map.
    readRecords(modelDir + QStringLiteral("/SYS_MODEL_LOCATION_INFO.xml"), [this](const QXmlStreamAttributes &a) {
        m_locationDomain.insert(number(a, "LOCATION_ID"), number(a, "DOMAIN_ID"));
    });
    readRecords(modelDir + QStringLiteral("/SYS_MODEL_NODE_INFO.xml"), [this](const QXmlStreamAttributes &a) {
        const QString name = a.value(QLatin1String("NODE_NAME")).toString();
        if (name.isEmpty())
            return;
        ModelNode node;
        node.used = number(a, "IS_USED") == 1;
        node.type = number(a, "NODE_TYPE");
        node.locationId = number(a, "LOCATION_ID");
        m_nodes.insert(name, node);
    });
}

int CSysInfo::getNodeInfo(const std::string &nodeName, SNodeInfo &node)
{
    node = SNodeInfo();
    const QString name = QString::fromStdString(nodeName);
    const auto it = m_nodes.constFind(name);
    if (it == m_nodes.constEnd())
        return NotFound;
    node.nodeName = nodeName;
    node.locationId = it->locationId;
    node.nodeType = it->type;
    node.enabled = it->used;
    const auto settings = m_settings.nodes.constFind(name);
    if (settings != m_settings.nodes.constEnd()) {
        node.mode = settings->mode;
        node.addrCount = settings->addresses.size();
        // netInfo holds four slots per network and only the first two networks are filled; with
        // addresses a and b, slots 0 and 1 get net1 and a, and slots 4 and 5 get net2 and b.
        for (int i = 0; i < settings->addresses.size() && i < 2; ++i) {
            node.netInfo[i * 4] = "net" + std::to_string(i + 1);
            node.netInfo[i * 4 + 1] = settings->addresses.at(i).toStdString();
        }
    }
    return Ok;
}

SDatabaseInfo CSysInfo::toRecord(const CSysInfoSettings::Database &db) const
{
    SDatabaseInfo record;
    record.nodeName = db.nodeName.toStdString();
    record.dbType = db.dbType;
    record.serviceName = db.serviceName.toStdString();
    record.port = db.port;
    record.userName = db.userName.toStdString();
    QString password;
    // A credential missing from the credentials file is only logged; the record is still made with
    // an empty password, because password clears its output.
    if (!m_settings.password(db.credential, password))
        LOG_ERROR("getDbInfoOfDomain(): 凭据文件中没有[%s]", logText(db.credential).c_str());
    record.password = password.toStdString();
    record.domainId = db.domainId;
    record.dbRole = db.history ? 1 : 0;
    record.isFirstLink = db.firstLink ? 1 : 0;
    return record;
}

int CSysInfo::getDbInfoOfDomain(int domainId, SDatabaseInfo &firstLink, std::vector<SDatabaseInfo> &databases,
                                std::vector<SDatabaseInfo> &historyDatabases)
{
    // firstLink is not reset; when no first link is found it keeps what the caller passed in.
    databases.clear();
    historyDatabases.clear();
    bool haveFirstLink = false;
    for (const CSysInfoSettings::Database &db : m_settings.databases) {
        if (db.domainId != domainId)
            continue;
        const SDatabaseInfo record = toRecord(db);
        if (db.history) {
            historyDatabases.push_back(record);
            continue;
        }
        // The first flagged non-history database in settings order becomes firstLink and is also
        // kept in databases; later flagged ones only go into databases.
        if (db.firstLink && !haveFirstLink) {
            firstLink = record;
            haveFirstLink = true;
        }
        databases.push_back(record);
    }
    // The result depends only on the first link: a domain whose databases carry no flag returns
    // NotFound even though databases is filled.
    return haveFirstLink ? Ok : NotFound;
}

int CSysInfo::getDomainInfoOfHost(const std::string &hostName, SDomainInfo &domain)
{
    const auto node = m_nodes.constFind(QString::fromStdString(hostName));
    if (node == m_nodes.constEnd())
        return NotFound;
    // Two lookups, host to location and then location to domain; if either misses, domain is left
    // untouched.
    const auto location = m_locationDomain.constFind(node->locationId);
    if (location == m_locationDomain.constEnd())
        return NotFound;
    domain.domainId = location.value();
    domain.nodeName = hostName;
    domain.locationId = node->locationId;
    return Ok;
}

} // namespace tarn_public
