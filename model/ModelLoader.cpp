#include "model/ModelLoader.h"

#include <QDebug>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Reads the content of a model file and hands each child node of its document element, in
// document order, to visit() as the attributes of a record: an element gives
// its own attributes (whatever its tag; what lies inside it is not read), a
// comment, a processing instruction, a text that is not all blanks or a CDATA
// section gives a record without attributes. Blanks between elements are no
// node. False when the content is not well-formed
// XML ("error" on the debug output, and visit() may have seen records).
//
// Attribute values are normalised as XML asks, which the document (DOM)
// reader of Qt 5 does not do: a tab or line end written in a value reads as a
// blank here, and for an attribute that a DTD declares as a token type the
// blanks are also trimmed and collapsed. Numbers read the same either way;
// a name or description with such characters differs.
//
// The file is read as text: carriage returns are dropped before parsing, as
// a text-mode read drops them (done here on the whole file, which is faster).
// The attributes written in the element itself. A DTD in the file can give
// an element attributes it does not carry (a default for IS_USED, say); the
// model is what the element says, so those are left out.
QXmlStreamAttributes writtenAttributes(const QXmlStreamAttributes &attributes)
{
    const bool anyDefault = std::any_of(attributes.begin(), attributes.end(),
                                        [](const QXmlStreamAttribute &a) { return a.isDefault(); });
    if (!anyDefault)
        return attributes;
    QXmlStreamAttributes written;
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (!attribute.isDefault())
            written.append(attribute);
    }
    return written;
}

template <typename Visit>
bool forEachRecord(QByteArray content, Visit visit)
{
    content.truncate(int(std::remove(content.begin(), content.end(), '\r') - content.begin()));

    static const QXmlStreamAttributes NoAttributes;
    QXmlStreamReader reader(content);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    bool inText = false;       // a run of character data among the records
    bool textHasContent = false;
    auto endText = [&] {
        if (inText && textHasContent)
            visit(NoAttributes);
        inText = textHasContent = false;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (depth == 1 && token != QXmlStreamReader::Characters)
            endText();
        switch (token) {
        case QXmlStreamReader::StartElement:
            if (depth == 1)
                visit(writtenAttributes(reader.attributes()));
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth != 1)
                break;
            if (reader.isCDATA()) {
                endText();
                visit(NoAttributes);
            } else {
                inText = true;
                textHasContent = textHasContent || !reader.isWhitespace();
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            if (depth == 1)
                visit(NoAttributes);
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        qDebug("error");
        return false;
    }
    return true;
}

// The content of a model file; false when it cannot be opened.
bool readModelFile(const QString &path, QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return true;
}

int number(const QXmlStreamAttributes &record, const char *name)
{
    return record.value(QLatin1String(name)).toInt(); // as ModelLoader::toNumber, without a copy
}

std::string text(const QXmlStreamAttributes &record, const char *name)
{
    return record.value(QLatin1String(name)).toString().toStdString();
}

// The node names of a deployment record: the values of NODE1 ... NODE<num>,
// a missing attribute reading as an empty name. The result is what a loop
// over j = 1 ... num would read, each name given once; only the attributes
// that exist are visited, so a huge num costs no more than a small one.
QStringList deployedNodeNames(const QXmlStreamAttributes &record, int num)
{
    QStringList names;
    if (num <= 0)
        return names;
    int found = 0; // attribute names are unique, so each match is another j
    for (const QXmlStreamAttribute &attribute : record) {
        const int j = ModelLoader::nodeAttributeNumber(attribute.qualifiedName());
        if (j >= 1 && j <= num) {
            names.append(attribute.value().toString());
            ++found;
        }
    }
    if (found < num)
        names.append(QString());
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

ModelLoader::ModelLoader(const QMap<QString, QByteArray> &contents, const QString &hostName)
    : m_hostName(hostName)
    , m_contents(contents)
    , m_fromMemory(true)
{
}

bool ModelLoader::fileContent(const char *fileName, QByteArray &content) const
{
    if (!m_fromMemory)
        return readModelFile(filePath(fileName), content);
    const auto it = m_contents.constFind(QLatin1String(fileName));
    if (it == m_contents.cend())
        return false;
    content = *it;
    return true;
}

template <typename Visit>
bool ModelLoader::forEachRecordOf(const char *fileName, Visit visit) const
{
    QByteArray content;
    return fileContent(fileName, content) && forEachRecord(std::move(content), visit);
}

int ModelLoader::nodeAttributeNumber(const QStringRef &name)
{
    static const QString prefix = QStringLiteral("NODE");
    if (!name.startsWith(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 10)
        return 0;
    qint64 value = 0;
    for (int i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || (i == prefix.size() && c == QLatin1Char('0')))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 0;
}

int ModelLoader::toNumber(const QString &text)
{
    return text.toInt(); // decimal; 0 for a text that is not a number or does not fit
}

QString ModelLoader::filePath(const char *fileName) const
{
    return m_directory + QLatin1String(fileName);
}

void ModelLoader::loadLocInfo(NodeModel &model) const
{
    model.locationDomain.clear();
    const bool read = forEachRecordOf("SYS_MODEL_LOCATION_INFO.xml", [&](const QXmlStreamAttributes &record) {
        model.locationDomain.insert(number(record, "LOCATION_ID"), number(record, "DOMAIN_ID"));
    });
    if (!read)
        model.locationDomain.clear();
}

void ModelLoader::loadUsedNode(NodeModel &model) const
{
    model.setUsedNodes(QStringList());
    model.nodeLocation.clear();
    QStringList used;
    const bool read = forEachRecordOf("SYS_MODEL_NODE_INFO.xml", [&](const QXmlStreamAttributes &record) {
        if (!record.hasAttribute(QLatin1String("IS_USED")))
            return;
        const QString name = record.value(QLatin1String("NODE_NAME")).toString();
        const int type = number(record, "NODE_TYPE");
        if (number(record, "IS_USED") == 1 && (type == 2 || type == 1))
            used.append(name);
        model.nodeLocation.insert(name, number(record, "LOCATION_ID"));
    });
    if (read)
        model.setUsedNodes(used);
    else
        model.nodeLocation.clear();
}

void ModelLoader::loadModelAppInfo(NodeModel &model) const
{
    model.modelApps.clear();
    const bool read = forEachRecordOf("SYS_MODEL_APP_INFO.xml", [&](const QXmlStreamAttributes &record) {
        ModelApp app;
        app.appId = number(record, "APP_ID");
        app.tagName = text(record, "TAG_NAME");
        app.description = text(record, "DESCRIPTION");
        model.modelApps.insert(app.appId, app);
    });
    if (!read)
        model.modelApps.clear();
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
    const QMap<QString, QMap<int, nodedeck::SApp>> implicit = model.deployMap;

    const bool read = forEachRecordOf("SYS_MODEL_DEPLOY_INFO.xml", [&](const QXmlStreamAttributes &record) {
        const int num = number(record, "NUM");
        const int appId = number(record, "APP_ID");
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
    if (!read)
        model.deployMap = implicit;
}

bool ModelLoader::loadLocalProcInfo(NodeModel &model) const
{
    model.modelProcs.clear();
    model.procCount = 0;

    const QMap<int, nodedeck::SApp> localApps = model.deployMap.value(m_hostName);
    const std::string hostName = m_hostName.toStdString();
    const bool read = forEachRecordOf("SYS_MODEL_PROCESS_INFO.xml", [&](const QXmlStreamAttributes &record) {
        const int appId = number(record, "APP_ID");
        if (number(record, "NOT_USED") == 1 || !localApps.contains(appId))
            return;
        nodedeck::SProcess proc;
        proc.appId = appId;
        proc.appDescription = model.getAppDescription(appId);
        proc.nodeName = hostName;
        proc.procName = text(record, "PROC_NAME");
        proc.description = text(record, "DESCRIPTION");
        model.modelProcs.push_back(std::move(proc));
    });
    if (!read) {
        model.modelProcs.clear();
        return false;
    }
    model.procCount = static_cast<int>(model.modelProcs.size());
    return true;
}
