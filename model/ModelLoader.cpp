#include "ModelLoader.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>

#include <limits>
#include <utility>

namespace {

// The records of a model file: the child nodes of its document element.
template <typename Visit>
void forEachRecord(const QDomDocument &document, Visit visit)
{
    const QDomElement root = document.documentElement();
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling())
        visit(child.toElement()); // a null element for a node that is not an element
}

// The number j of an attribute named "NODE<j>" as the deployment file writes
// it (decimal, no sign, no leading zero), or 0 for any other name.
int nodeAttributeNumber(const QString &name)
{
    static const QString prefix = QStringLiteral("NODE");
    if (!name.startsWith(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 10)
        return 0;
    qint64 number = 0;
    for (int i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || (i == prefix.size() && c == QLatin1Char('0')))
            return 0;
        number = number * 10 + (c.unicode() - '0');
    }
    return number <= std::numeric_limits<int>::max() ? static_cast<int>(number) : 0;
}

// The node names of a deployment record: the values of NODE1 ... NODE<num>,
// a missing attribute giving an empty name. The names are what a loop over
// j = 1 ... num would read, but only attributes that exist are visited, so a
// huge num costs no more than the record's own attributes; each distinct name
// is given once, which is all the deployment loader needs.
QStringList deployedNodeNames(const QDomElement &record, int num)
{
    QStringList names;
    if (num <= 0)
        return names;
    const QDomNamedNodeMap attributes = record.attributes();
    const int count = attributes.count();
    if (num <= count) {
        for (int j = 1; j <= num; ++j)
            names.append(record.attribute(QStringLiteral("NODE%1").arg(j)));
        return names;
    }
    // More numbers than attributes: at least one of NODE1 ... NODE<num> is
    // missing and reads as an empty name.
    names.append(QString());
    for (int i = 0; i < count; ++i) {
        const QDomNode attribute = attributes.item(i);
        const int j = nodeAttributeNumber(attribute.nodeName());
        if (j >= 1 && j <= num)
            names.append(attribute.nodeValue());
    }
    return names;
}

} // namespace

ModelLoader::ModelLoader(const QString &directory, const QString &hostName)
    : m_directory(directory)
    , m_hostName(hostName)
{
    if (!m_directory.isEmpty() && !m_directory.endsWith(QLatin1Char('/')))
        m_directory += QLatin1Char('/');
}

int ModelLoader::toNumber(const QString &text)
{
    return text.toInt(); // decimal; 0 for a text that is not a number or does not fit
}

bool ModelLoader::readDocument(const char *fileName, QDomDocument &document) const
{
    QFile file(m_directory + QLatin1String(fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    if (!document.setContent(&file)) {
        qDebug("error");
        return false;
    }
    return true;
}

void ModelLoader::loadLocInfo(NodeModel &model) const
{
    model.locationDomain.clear();
    QDomDocument document;
    if (!readDocument("SYS_MODEL_LOCATION_INFO.xml", document))
        return;
    forEachRecord(document, [&](const QDomElement &record) {
        model.locationDomain.insert(toNumber(record.attribute(QStringLiteral("LOCATION_ID"))),
                                    toNumber(record.attribute(QStringLiteral("DOMAIN_ID"))));
    });
}

void ModelLoader::loadUsedNode(NodeModel &model) const
{
    model.setUsedNodes(QStringList());
    model.nodeLocation.clear();
    QDomDocument document;
    if (!readDocument("SYS_MODEL_NODE_INFO.xml", document))
        return;
    QStringList used;
    forEachRecord(document, [&](const QDomElement &record) {
        if (!record.hasAttribute(QStringLiteral("IS_USED")))
            return;
        const QString name = record.attribute(QStringLiteral("NODE_NAME"));
        const int type = toNumber(record.attribute(QStringLiteral("NODE_TYPE")));
        if (toNumber(record.attribute(QStringLiteral("IS_USED"))) == 1 && (type == 2 || type == 1))
            used.append(name);
        model.nodeLocation.insert(name, toNumber(record.attribute(QStringLiteral("LOCATION_ID"))));
    });
    model.setUsedNodes(used);
}

void ModelLoader::loadModelAppInfo(NodeModel &model) const
{
    model.modelApps.clear();
    QDomDocument document;
    if (!readDocument("SYS_MODEL_APP_INFO.xml", document))
        return;
    forEachRecord(document, [&](const QDomElement &record) {
        ModelApp app;
        app.appId = toNumber(record.attribute(QStringLiteral("APP_ID")));
        app.tagName = record.attribute(QStringLiteral("TAG_NAME")).toStdString();
        app.description = record.attribute(QStringLiteral("DESCRIPTION")).toStdString();
        model.modelApps.insert(app.appId, app);
    });
}

void ModelLoader::loadModelDeployInfo(NodeModel &model) const
{
    model.deployMap.clear();

    // Every used node runs the base application, whatever the file says.
    const ModelApp base = model.getModelApp(1);
    for (const QString &node : qAsConst(model.usedNodes)) {
        nodedeck::SApp app;
        app.appId = 1;
        app.tagName = base.tagName;
        app.description = base.description;
        app.nodeName = node.toStdString();
        QMap<int, nodedeck::SApp> apps;
        apps.insert(1, app);
        model.deployMap.insert(node, apps);
    }

    QDomDocument document;
    if (!readDocument("SYS_MODEL_DEPLOY_INFO.xml", document))
        return;
    forEachRecord(document, [&](const QDomElement &record) {
        const int num = toNumber(record.attribute(QStringLiteral("NUM")));
        const int appId = toNumber(record.attribute(QStringLiteral("APP_ID")));
        const ModelApp modelApp = model.getModelApp(appId);
        for (const QString &node : deployedNodeNames(record, num)) {
            if (!model.isUsedNode(node))
                continue;
            nodedeck::SApp app;
            app.appId = appId;
            app.tagName = modelApp.tagName;
            app.description = modelApp.description;
            app.nodeName = node.toStdString();
            model.deployMap[node].insert(appId, app);
        }
    });
}

bool ModelLoader::loadLocalProcInfo(NodeModel &model) const
{
    model.modelProcs.clear();
    model.procCount = 0;

    const QMap<int, nodedeck::SApp> localApps = model.deployMap.value(m_hostName);
    QDomDocument document;
    if (!readDocument("SYS_MODEL_PROCESS_INFO.xml", document))
        return false;

    const std::string hostName = m_hostName.toStdString();
    forEachRecord(document, [&](const QDomElement &record) {
        const int appId = toNumber(record.attribute(QStringLiteral("APP_ID")));
        if (toNumber(record.attribute(QStringLiteral("NOT_USED"))) == 1 || !localApps.contains(appId))
            return;
        nodedeck::SProcess proc;
        proc.appId = appId;
        proc.appDescription = model.getAppDescription(appId);
        proc.nodeName = hostName;
        proc.procName = record.attribute(QStringLiteral("PROC_NAME")).toStdString();
        proc.description = record.attribute(QStringLiteral("DESCRIPTION")).toStdString();
        model.modelProcs.push_back(std::move(proc));
    });
    model.procCount = static_cast<int>(model.modelProcs.size());
    return true;
}
