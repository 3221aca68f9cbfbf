/*
 * Checks the files of a platform home (setup, node model, launcher settings, platform settings,
 * control program settings, users) and collects every problem as a CheckFinding with file, line,
 * column and severity. run() empties the list, calls the file checks in a fixed order, and each
 * appends through add(), error() or warning(). It then sorts the findings by file and by place.
 * Files come in through readFile(), which reports unreadable ones itself. XML files are scanned
 * with XmlRecordScan for positions. The node model is also loaded through ModelLoader as the
 * launcher reads it on the computer named by the host name. JSON positions come from
 * JsonPositions.
 */
#include "model/ConfigChecker.h"

#include "model/JsonPositions.h"
#include "model/ModelLoader.h"
#include "model/NodeModel.h"
#include "model/SharedConstants.h"
#include "model/XmlRecordScan.h"
#include "platform/log/LogText.h"
#include "platform/perm/UserStore.h"
#include "platform/util/CCommonConfigParse.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/SecureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using Severity = CheckFinding::Severity;
using tarn_public::SecureFile;

namespace {

// Paths relative to the home. They are joined to m_home for reading and used unchanged as the file
// of each finding.
const QString SetupFile = QStringLiteral("conf/product/setup_config.xml");
const QString JsonFile = QStringLiteral("conf/product/nodedeck.json");
const QString PlatformFile = QStringLiteral("conf/platform/platform.xml");
const QString ConductorFile = QStringLiteral("conf/platform/node_conductor.xml");
const QString UsersFile = QStringLiteral("conf/platform/users.json");
const QString ModelFolder = QStringLiteral("data/sys_model_info/");
const QString BinFolder = QStringLiteral("bin/x64");

// File names inside ModelFolder. checkModel files its contents and scans under these names, and
// scanOf() looks them up by the same pointers.
const char *const LocationModel = "SYS_MODEL_LOCATION_INFO.xml";
const char *const NodeModelFile = "SYS_MODEL_NODE_INFO.xml";
const char *const AppModel = "SYS_MODEL_APP_INFO.xml";
const char *const DeployModel = "SYS_MODEL_DEPLOY_INFO.xml";
const char *const ProcessModel = "SYS_MODEL_PROCESS_INFO.xml";

// Bounds of what is read: the configuration parser's for its files, more
// than any real model or settings file for the others.
constexpr qint64 MaxModelBytes = 256 * 1024 * 1024;
constexpr qint64 MaxJsonBytes = 16 * 1024 * 1024;
// The control program's settings file is read with a smaller bound than the model and settings
// files.
constexpr qint64 MaxConductorBytes = 1024 * 1024;

// A text from a file, escaped and quoted for a finding.
QString quoted(const QString &text)
{
    // The result is always wrapped in double quotes, even for an empty text, which shows as "".
    return QLatin1Char('"') + QString::fromStdString(tarn_public::logText(text)) + QLatin1Char('"');
}

QString attr(const XmlRecordScan::Record &record, const char *name)
{
    // An absent attribute gives an empty string, because QXmlStreamAttributes::value() returns an
    // empty view for a name it does not hold.
    return record.attributes.value(QLatin1String(name)).toString();
}

int number(const XmlRecordScan::Record &record, const char *name)
{
    // Reads the attribute through ModelLoader::toNumber, so a text counts as the same number here
    // as in the loader.
    return ModelLoader::toNumber(attr(record, name));
}

// The application's name for a finding: "2 (scada)".
QString appName(const NodeModel &model, int appId)
{
    // Falls back to the bare number when the application is not in the model or has an empty tag
    // name, so an unknown id 7 shows as "7".
    const auto it = model.modelApps.constFind(appId);
    if (it == model.modelApps.cend() || it->tagName.empty())
        return QString::number(appId);
    return QStringLiteral("%1 (%2)").arg(appId).arg(quoted(QString::fromStdString(it->tagName)));
}

bool isPlainName(const QString &name)
{
    // Refuses empty names, any slash or backslash, "." and "..". A name that passes, joined to a
    // folder, stays directly inside that folder; "../x" and "a/b" are refused.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

QString modeText(mode_t mode)
{
    // Keeps the permission, setuid, setgid and sticky bits and prints them in octal, padded to
    // four digits: st_mode 0100644 gives "0644".
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace

// Takes the home and this computer's name as the model's nodes are matched against it.
ConfigChecker::ConfigChecker(const QString &home, const QString &hostName)
    : m_home(home)
    , m_hostName(hostName)
{
    // Trailing slashes are dropped so every later join with "/" gives a single separator, for
    // example "/opt/home//" becomes "/opt/home". A home of just "/" is kept as it is.
    while (m_home.size() > 1 && m_home.endsWith(QLatin1Char('/')))
        m_home.chop(1);
}

bool ConfigChecker::hasErrors(const std::vector<CheckFinding> &findings)
{
    // True as soon as one finding is an error. An empty list or a list of warnings only gives
    // false.
    return std::any_of(findings.begin(), findings.end(),
                       [](const CheckFinding &f) { return f.severity == Severity::Error; });
}

std::vector<CheckFinding> ConfigChecker::run()
{
    // Emptied first, so a second run() does not repeat the findings of the first.
    m_findings.clear();
    // The order of these calls decides the order of the files in the result, because the sort
    // below ranks files by their first finding.
    checkSetup();
    checkModel();
    checkLauncherJson();
    checkPlatformSettings();
    checkConductorConfig();
    checkUsers();

    // Within a file by place; the files stay in the order they were checked.
    QHash<QString, int> fileOrder;
    // Numbers each file by its first finding. Findings on the setup file, then a model file, then
    // the setup file again give setup 0 and the model file 1.
    for (const CheckFinding &f : m_findings) {
        if (!fileOrder.contains(f.file))
            fileOrder.insert(f.file, fileOrder.size());
    }
    // The sort is stable, so findings at the same file, line and column keep the order they were
    // added. Findings without a place (0, 0) come first within their file.
    std::stable_sort(m_findings.begin(), m_findings.end(), [&](const CheckFinding &a, const CheckFinding &b) {
        const int fa = fileOrder.value(a.file), fb = fileOrder.value(b.file);
        if (fa != fb)
            return fa < fb;
        if (a.line != b.line)
            return a.line < b.line;
        return a.column < b.column;
    });
    return m_findings;
}

// Appends without merging, so the same problem reported twice appears twice.
void ConfigChecker::add(const QString &file, int line, int column, Severity severity, const QString &text)
{
    CheckFinding finding;
    finding.file = file;
    finding.line = line;
    finding.column = column;
    finding.severity = severity;
    finding.text = text;
    m_findings.push_back(finding);
}

void ConfigChecker::error(const QString &file, int line, int column, const QString &text)
{
    add(file, line, column, Severity::Error, text);
}

void ConfigChecker::warning(const QString &file, int line, int column, const QString &text)
{
    add(file, line, column, Severity::Warning, text);
}

// Reads a file of the home the careful way (no symbolic link followed, no
// FIFO waited on); a file that is there but cannot be read is reported here.
ConfigChecker::Read ConfigChecker::readFile(const QString &file, qint64 maxBytes, QByteArray &content)
{
    // SecureFile fills this with the reason for a refusal or failure, which the messages below
    // quote.
    QString why;
    switch (SecureFile::read(m_home + QLatin1Char('/') + file, maxBytes, content, &why)) {
    case SecureFile::ReadStatus::Ok:
        return Read::Ok;
    // No finding for a missing file: each caller decides whether absence is a warning or an error.
    case SecureFile::ReadStatus::Missing:
        return Read::Missing;
    case SecureFile::ReadStatus::NotRegular:
        error(file, 0, 0, QStringLiteral("not a regular file (%1): not read").arg(why));
        return Read::Broken;
    case SecureFile::ReadStatus::TooLarge:
        error(file, 0, 0, QStringLiteral("larger than %1 bytes: not read").arg(maxBytes));
        return Read::Broken;
    // Untrusted and Failed leave the switch and get the generic "cannot be read" message below, as
    // does any status not listed.
    case SecureFile::ReadStatus::Untrusted:
    case SecureFile::ReadStatus::Failed:
        break;
    }
    error(file, 0, 0, QStringLiteral("cannot be read: %1").arg(why));
    return Read::Broken;
}

// Reports a document that is not well-formed (or, where the configuration
// parser refuses one, carries a document type declaration); true when it is fine.
bool ConfigChecker::checkXml(const QString &file, const XmlRecordScan &scan, bool dtdRefused)
{
    // The scan's own error position points at the fault, and the escaped error text is quoted into
    // the finding.
    if (scan.hasError()) {
        error(file, scan.errorLine(), scan.errorColumn(),
              QStringLiteral("not well-formed XML: %1").arg(QString::fromStdString(tarn_public::logText(scan.errorText()))));
        return false;
    }
    // A dtdLine of 0 means the document has no document type declaration.
    if (dtdRefused && scan.dtdLine() > 0) {
        error(file, scan.dtdLine(), scan.dtdColumn(), QStringLiteral("document type declaration: the file is refused"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- setup file

void ConfigChecker::checkSetup()
{
    QByteArray content;
    // Bounded by the configuration parser's own limit, so a file too large for the parser is
    // reported here as too large rather than as refused.
    const Read read = readFile(SetupFile, tarn_public::CCommonConfigParse::MaxFileBytes, content);
    // A missing setup file is only a warning, and the check still stops here because the read is
    // not Ok.
    if (read == Read::Missing)
        warning(SetupFile, 0, 0, QStringLiteral("missing: the window title and the version page stay empty"));
    if (read != Read::Ok)
        return;
    const XmlRecordScan scan(content, 3, true);
    // Well-formedness is checked before the parser runs, so a broken file is reported with its
    // line and column instead of only as refused.
    if (!checkXml(SetupFile, scan, true))
        return;
    tarn_public::CCommonConfigParse parser;
    // The parser reads the whole content at once. Its refusal carries no place, hence line and
    // column 0.
    if (parser.loadContent(content.toStdString()) != tarn_public::CCommonConfigParse::Ok) {
        error(SetupFile, 0, 0, QStringLiteral("refused by the configuration parser (too deep or a value too long)"));
        return;
    }
    std::string value;
    // Each key is looked up in SETUP_SECTION only to learn whether it exists. The value read is
    // not used, and an absent key is a warning.
    for (const char *key : {KEY_SOFTWARE_VERSION, KEY_IS_MAIN, KEY_IS_DB, KEY_IS_WEB, KEY_MAIN_PATH, KEY_DB_PATH,
                            KEY_SOFTWARE_NAME_EN, KEY_SOFTWARE_NAME_ZH}) {
        if (parser.getStringValue(SETUP_SECTION, key, value) != tarn_public::CCommonConfigParse::Ok)
            warning(SetupFile, 0, 0, QStringLiteral("no key \"%1\" in section \"%2\"").arg(QLatin1String(key), QLatin1String(SETUP_SECTION)));
    }
    for (const XmlRecordScan::Record &record : scan.records()) {
        const bool role = record.name == QLatin1String(KEY_IS_MAIN) || record.name == QLatin1String(KEY_IS_DB)
            || record.name == QLatin1String(KEY_IS_WEB);
        // Only role keys directly under SETUP_SECTION are checked, and their text must be exactly
        // "0" or "1". "yes" or " 1" with a space is warned about.
        if (record.parent == QLatin1String(SETUP_SECTION) && role && record.text != QLatin1String("0")
            && record.text != QLatin1String("1"))
            warning(SetupFile, record.line, record.column,
                    QStringLiteral("%1 is %2: only \"1\" counts as installed").arg(record.name, quoted(record.text)));
    }
}

// ---------------------------------------------------------------- node model

void ConfigChecker::checkModel()
{
    // All five model files are required: unlike the other files, a missing one is an error.
    const char *const files[] = {LocationModel, NodeModelFile, AppModel, DeployModel, ProcessModel};
    QMap<QString, QByteArray> contents;
    std::map<QString, XmlRecordScan> scans;
    for (const char *name : files) {
        const QString file = ModelFolder + QLatin1String(name);
        QByteArray content;
        const Read read = readFile(file, MaxModelBytes, content);
        if (read == Read::Missing)
            error(file, 0, 0, QStringLiteral("missing: the launcher reads no records from it"));
        if (read != Read::Ok)
            continue;
        // The scan is kept for record positions. Only files that read and parse well go into
        // contents and scans, so the loader and every check below see the others as absent.
        XmlRecordScan scan(content, 2);
        if (!checkXml(file, scan, false))
            continue;
        contents.insert(QLatin1String(name), content);
        scans.emplace(QLatin1String(name), std::move(scan));
    }
    // Returns null for a file that was missing, unreadable or not well-formed, so each check
    // needing that file is skipped instead of reporting follow-on problems.
    auto scanOf = [&](const char *name) -> const XmlRecordScan * {
        const auto it = scans.find(QLatin1String(name));
        return it == scans.end() ? nullptr : &it->second;
    };

    // The model as the launcher reads it on this computer.
    NodeModel model;
    // The loader gets m_hostName, so the model is the one the launcher would build on this
    // computer. The checks below read modelApps, deployMap and isUsedNode from it.
    const ModelLoader loader(contents, m_hostName);
    loader.loadLocInfo(model);
    loader.loadUsedNode(model);
    loader.loadModelAppInfo(model);
    loader.loadModelDeployInfo(model);
    loader.loadLocalProcInfo(model);

    // Ids given twice.
    struct IdRule { const char *file; const char *id; const char *consequence; };
    // Each rule names the id attribute that must be unique in its file and the consequence that
    // the warning states.
    const IdRule rules[] = {
        {LocationModel, "LOCATION_ID", "the later record counts"},
        {NodeModelFile, "NODE_NAME", "the later record's location counts"},
        {AppModel, "APP_ID", "the later record counts"},
        {DeployModel, "APP_ID", "the nodes of both records count"},
    };
    for (const IdRule &rule : rules) {
        const XmlRecordScan *scan = scanOf(rule.file);
        if (!scan)
            continue;
        const QString file = ModelFolder + QLatin1String(rule.file);
        QHash<QString, int> first;
        for (const XmlRecordScan::Record &record : scan->records()) {
            // Records without the id attribute take no part in the duplicate check.
            if (!record.attributes.hasAttribute(QLatin1String(rule.id)))
                continue;
            QString id = attr(record, rule.id);
            // Numeric ids are compared as toNumber reads them, so two texts read as the same
            // number count as one id. Node names are compared as written.
            if (qstrcmp(rule.id, "NODE_NAME") != 0)
                id = QString::number(ModelLoader::toNumber(id));
            // Only the first occurrence is remembered: each later record with that id gets its own
            // warning naming the first record's line.
            const auto seen = first.constFind(id);
            if (seen == first.cend())
                first.insert(id, record.line);
            else
                warning(file, record.line, record.column,
                        QStringLiteral("duplicate %1 %2 (first on line %3): %4")
                            .arg(QLatin1String(rule.id), quoted(id)).arg(*seen).arg(QLatin1String(rule.consequence)));
        }
    }

    // This computer among the used nodes.
    const XmlRecordScan *nodes = scanOf(NodeModelFile);
    // The node checks run only when the node file was scanned and this computer is not a used node
    // in the loaded model.
    if (nodes && !model.isUsedNode(m_hostName)) {
        const QString file = ModelFolder + QLatin1String(NodeModelFile);
        const XmlRecordScan::Record *exact = nullptr;
        const XmlRecordScan::Record *otherCase = nullptr;
        // Keeps the first record whose name equals the host name exactly, and the first record
        // that differs only in letter case and that the model counts as used.
        for (const XmlRecordScan::Record &record : nodes->records()) {
            const QString name = attr(record, "NODE_NAME");
            if (name == m_hostName && !exact)
                exact = &record;
            else if (!otherCase && name.compare(m_hostName, Qt::CaseInsensitive) == 0
                     && model.isUsedNode(name))
                otherCase = &record;
        }
        // A used node that differs only in letter case is reported first, since it is the likelier
        // reason. Otherwise the record with the exact name, or the absence of one.
        if (otherCase) {
            error(file, otherCase->line, otherCase->column,
                  QStringLiteral("this computer is %1 but the used node is written %2: names match only in the same "
                                 "letter case, so the launcher starts nothing")
                      .arg(quoted(m_hostName), quoted(attr(*otherCase, "NODE_NAME"))));
        } else if (exact) {
            error(file, exact->line, exact->column,
                  QStringLiteral("this computer %1 is not a used node (IS_USED %2, NODE_TYPE %3; a used node has "
                                 "IS_USED 1 and NODE_TYPE 1 or 2): the launcher starts nothing")
                      .arg(quoted(m_hostName), quoted(attr(*exact, "IS_USED")), quoted(attr(*exact, "NODE_TYPE"))));
        } else {
            error(file, 0, 0, QStringLiteral("this computer %1 is not among the nodes: the launcher starts nothing")
                                  .arg(quoted(m_hostName)));
        }
    }

    const XmlRecordScan *deploy = scanOf(DeployModel);
    // The deployment records are checked against the names in the node file, so both scans are
    // needed.
    if (nodes && deploy)
        checkDeployRecords(model, *nodes, *deploy);
    const XmlRecordScan *processes = scanOf(ProcessModel);
    // The application file's scan is required even though only deploy and processes are passed,
    // because checkLocalApps relies on model.modelApps.
    if (processes && scanOf(AppModel) && deploy && nodes)
        checkLocalApps(model, *deploy, *processes);
}

void ConfigChecker::checkDeployRecords(const NodeModel &model, const XmlRecordScan &nodes, const XmlRecordScan &deploy)
{
    const QString file = ModelFolder + QLatin1String(DeployModel);
    // When two node records fold to the same name, the later one's spelling is kept.
    QHash<QString, QString> nodeNames; // folded name -> name as the node file writes it
    for (const XmlRecordScan::Record &record : nodes.records()) {
        const QString name = attr(record, "NODE_NAME");
        nodeNames.insert(name.toCaseFolded(), name);
    }
    // With an empty application model, unknown applications are not warned about here.
    const bool haveApps = !model.modelApps.isEmpty();
    for (const XmlRecordScan::Record &record : deploy.records()) {
        const QString numText = attr(record, "NUM");
        bool isNumber = false;
        // NUM must parse fully as an integer. Otherwise the record is warned about and its NODE
        // attributes are not checked.
        const int num = numText.toInt(&isNumber);
        const int appId = number(record, "APP_ID");
        if (haveApps && !model.modelApps.contains(appId))
            warning(file, record.line, record.column,
                    QStringLiteral("application %1 is not in %2").arg(appId).arg(QLatin1String(AppModel)));
        if (!isNumber) {
            warning(file, record.line, record.column,
                    QStringLiteral("NUM %1 is not a number: the record deploys application %2 nowhere")
                        .arg(quoted(numText)).arg(appId));
            continue;
        }
        QMap<int, QString> named; // j -> value of NODE<j>
        for (const QXmlStreamAttribute &attribute : record.attributes) {
            // Collects the attributes that nodeAttributeNumber maps to a positive j, in order of
            // j.
            const int j = ModelLoader::nodeAttributeNumber(attribute.qualifiedName());
            if (j > 0)
                named.insert(j, attribute.value().toString());
        }
        QStringList missing;
        int missingCount = 0;
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
            // Each NODE<j> above NUM is warned about on its own. An empty value within range
            // counts as missing.
            if (it.key() > num) {
                warning(file, record.line, record.column,
                        QStringLiteral("NODE%1 lies beyond NUM %2: it is not read").arg(it.key()).arg(num));
            } else if (it.value().isEmpty()) {
                ++missingCount;
                missing << QStringLiteral("NODE%1").arg(it.key());
            }
        }
        // Slots 1 … NUM with no attribute are added to the count. With NUM 4, NODE1 "a", NODE2 ""
        // and NODE6 "b": NODE6 lies beyond, NODE2 is empty, present is 2, so missingCount becomes
        // 1 + 2 = 3.
        const int present = int(std::count_if(named.keyBegin(), named.keyEnd(), [&](int j) { return j <= num; }));
        missingCount += std::max(0, num - present);
        // Collection stops at four names, enough to show three, while missingCount keeps the full
        // total. In the example the loop adds NODE3 and NODE4.
        for (int j = 1; j <= num && missing.size() < 4; ++j) {
            if (!named.contains(j))
                missing << QStringLiteral("NODE%1").arg(j);
        }
        // Sorts by the number after the "NODE" prefix, so NODE10 follows NODE9 rather than NODE1.
        std::sort(missing.begin(), missing.end(), [](const QString &a, const QString &b) {
            return a.mid(4).toInt() < b.mid(4).toInt();
        });
        if (missingCount > 0) {
            // At most three names are shown, and "…" is added when the total is larger. The
            // example gives "NUM is 4 but 3 of NODE1 … NODE4 are missing or empty (NODE2, NODE3,
            // NODE4)".
            QStringList shown = missing.mid(0, 3);
            if (missingCount > shown.size())
                shown << QStringLiteral("…");
            warning(file, record.line, record.column,
                    QStringLiteral("NUM is %1 but %2 of NODE1 … NODE%1 %3 missing or empty (%4)")
                        .arg(num)
                        .arg(missingCount)
                        .arg(missingCount == 1 ? QStringLiteral("is") : QStringLiteral("are"), shown.join(QStringLiteral(", "))));
        }
        // Only non-empty nodes within NUM are matched against the node file, first by folded name
        // and then by exact spelling.
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
            if (it.key() > num || it.value().isEmpty())
                continue;
            const auto known = nodeNames.constFind(it.value().toCaseFolded());
            if (known == nodeNames.cend())
                warning(file, record.line, record.column,
                        QStringLiteral("NODE%1 %2 is not among the nodes: ignored").arg(it.key()).arg(quoted(it.value())));
            else if (*known != it.value())
                warning(file, record.line, record.column,
                        QStringLiteral("NODE%1 %2 differs from the node %3 in letter case: ignored")
                            .arg(it.key())
                            .arg(quoted(it.value()), quoted(*known)));
        }
    }
}

void ConfigChecker::checkLocalApps(const NodeModel &model, const XmlRecordScan &deploy, const XmlRecordScan &processes)
{
    const QString processFile = ModelFolder + QLatin1String(ProcessModel);
    const QString deployFile = ModelFolder + QLatin1String(DeployModel);

    // Every application id that some node's deployment map holds, whatever the node.
    QSet<int> deployedSomewhere;
    for (const auto &apps : model.deployMap) {
        for (auto it = apps.cbegin(); it != apps.cend(); ++it)
            deployedSomewhere.insert(it.key());
    }
    // value() gives an empty map when this computer has no entry, so no local checks follow then.
    const QMap<int, nodedeck::SApp> localApps = model.deployMap.value(m_hostName);

    // The newline separates id and name, so application 1 with process "2x" cannot collide with
    // application 12 with process "x".
    QHash<QString, int> firstProcess; // "app\nname" -> line
    QSet<int> appsWithProcesses;
    QSet<QString> programsSeen;
    for (const XmlRecordScan::Record &record : processes.records()) {
        // Processes marked NOT_USED 1 are skipped entirely. They do not count as processes of
        // their application either.
        if (number(record, "NOT_USED") == 1)
            continue;
        const int appId = number(record, "APP_ID");
        const QString procName = attr(record, "PROC_NAME");
        appsWithProcesses.insert(appId);
        const QString key = QString::number(appId) + QLatin1Char('\n') + procName;
        const auto seen = firstProcess.constFind(key);
        if (seen != firstProcess.cend())
            warning(processFile, record.line, record.column,
                    QStringLiteral("duplicate process %1 of application %2 (first on line %3)")
                        .arg(quoted(procName), appName(model, appId))
                        .arg(*seen));
        else
            firstProcess.insert(key, record.line);

        // An application unknown to the model is reported instead of "runs nowhere", never
        // together with it.
        if (!model.modelApps.contains(appId)) {
            warning(processFile, record.line, record.column,
                    QStringLiteral("process %1: application %2 is not in %3")
                        .arg(quoted(procName))
                        .arg(appId)
                        .arg(QLatin1String(AppModel)));
        } else if (!deployedSomewhere.contains(appId)) {
            warning(processFile, record.line, record.column,
                    QStringLiteral("process %1 of application %2 runs nowhere: the application is deployed on no used node")
                        .arg(quoted(procName), appName(model, appId)));
        }
        // The program of each process that this computer runs.
        if (localApps.contains(appId) && !programsSeen.contains(procName)) {
            // Programs are remembered by process name, so each program is checked once even when
            // several applications name it. A missing one is only a warning.
            programsSeen.insert(procName);
            checkProgram(processFile, record.line, record.column,
                         procName + QLatin1String(tarn_public::CFileUtil::getProcSuffix()),
                         QStringLiteral("program of process %1").arg(quoted(procName)), false);
        }
    }

    // Each application deployed here without an active process gets a warning.
    for (auto it = localApps.cbegin(); it != localApps.cend(); ++it) {
        if (appsWithProcesses.contains(it.key()))
            continue;
        // Where the application is put on this computer: its deployment record,
        // or none for the base application that every used node runs.
        const XmlRecordScan::Record *where = nullptr;
        // Looks for the first deployment record of the application that names this computer, with
        // the exact case, in a NODE<j> with j within its NUM.
        for (const XmlRecordScan::Record &record : deploy.records()) {
            if (number(record, "APP_ID") != it.key())
                continue;
            for (const QXmlStreamAttribute &attribute : record.attributes) {
                const int j = ModelLoader::nodeAttributeNumber(attribute.qualifiedName());
                if (j > 0 && j <= number(record, "NUM") && attribute.value() == m_hostName)
                    where = &record;
            }
            if (where)
                break;
        }
        const QString text = QStringLiteral("application %1 is deployed on this computer %2 but has no process")
                                 .arg(appName(model, it.key()), quoted(m_hostName));
        // The warning is placed on that record, or on the process file without a place when no
        // record names this computer.
        if (where)
            warning(deployFile, where->line, where->column, text);
        else
            warning(processFile, 0, 0, text);
    }

    // The control program is needed only when this computer runs some application, and then its
    // absence is an error.
    if (!localApps.isEmpty())
        checkProgram(BinFolder + QStringLiteral("/node_conductor"), 0, 0,
                     QStringLiteral("node_conductor") + QLatin1String(tarn_public::CFileUtil::getProcSuffix()),
                     QStringLiteral("the control program"), true);
}

// ---------------------------------------------------------------- programs and pictures

QString ConfigChecker::programPath(const QString &name) const
{
    // The file name comes from CFileUtil::scriptName. A name that is not plain yields no path, so
    // it can never point outside bin/x64.
    const QString fileName = QString::fromStdString(tarn_public::CFileUtil::scriptName(name.toStdString()));
    if (!isPlainName(fileName))
        return QString();
    const QString path = m_home + QLatin1Char('/') + BinFolder + QLatin1Char('/') + fileName;
    // An empty result means either a refused name or no regular file in bin/x64.
    return QFileInfo(path).isFile() ? path : QString();
}

void ConfigChecker::checkProgram(const QString &file, int line, int column, const QString &name, const QString &what,
                                 bool required)
{
    const QString path = programPath(name);
    const QString shownName = quoted(QString::fromStdString(tarn_public::CFileUtil::scriptName(name.toStdString())));
    // Severity follows `required`: an error for the control program, a warning for process and
    // button programs.
    if (path.isEmpty()) {
        add(file, line, column, required ? Severity::Error : Severity::Warning,
            QStringLiteral("%1 %2 is not in %3").arg(what, shownName, BinFolder));
    } else if (!QFileInfo(path).isExecutable()) {
        add(file, line, column, required ? Severity::Error : Severity::Warning,
            QStringLiteral("%1 %2 in %3 is not executable").arg(what, shownName, BinFolder));
    }
}

bool ConfigChecker::pictureExists(const QString &path) const
{
    // Paths starting with ":/" are Qt resource paths, which QFile::exists resolves.
    if (path.startsWith(QLatin1String(":/")))
        return QFile::exists(path); // a picture built into the launcher
    if (QFileInfo(path).isAbsolute())
        return QFileInfo(path).isFile();
    // Relative to the working directory, the launcher's own folder.
    return QFileInfo(m_home + QLatin1Char('/') + BinFolder + QLatin1Char('/') + path).isFile();
}

// ---------------------------------------------------------------- launcher settings

void ConfigChecker::checkLauncherJson()
{
    QByteArray content;
    const Read read = readFile(JsonFile, MaxJsonBytes, content);
    if (read == Read::Missing)
        warning(JsonFile, 0, 0, QStringLiteral("missing: no tool buttons; built-in pictures and colours"));
    if (read != Read::Ok)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    // The error offset minus one is mapped to a line and column, clamped at 0 for an error at the
    // very start.
    if (parseError.error != QJsonParseError::NoError) {
        const JsonPositions lines(content);
        int line = 0, column = 0;
        lines.lineColumn(std::max(0, parseError.offset - 1), line, column);
        error(JsonFile, line, column, QStringLiteral("not valid JSON: %1").arg(parseError.errorString()));
        return;
    }
    // Valid JSON that is an array or a scalar is reported at 1:1, as the top level sits there.
    if (!document.isObject()) {
        error(JsonFile, 1, 1, QStringLiteral("the top level is not an object: nothing is read"));
        return;
    }
    // Built once and used both for the duplicate keys and for every position in checkButtons.
    const JsonPositions positions(content);
    for (const JsonPositions::Duplicate &duplicate : positions.duplicates()) {
        int line = 0, column = 0, firstLine = 0, firstColumn = 0;
        positions.lineColumn(duplicate.offset, line, column);
        positions.lineColumn(duplicate.firstOffset, firstLine, firstColumn);
        warning(JsonFile, line, column,
                QStringLiteral("duplicate key %1 (first on line %2): the last one counts")
                    .arg(quoted(duplicate.pointer))
                    .arg(firstLine));
    }
    checkButtons(JsonFile, positions, content);
}

void ConfigChecker::checkButtons(const QString &file, const JsonPositions &positions, const QByteArray &content)
{
    // Parses the content again: the caller has already ensured it is valid JSON with an object at
    // the top.
    const QJsonObject top = QJsonDocument::fromJson(content).object();
    int line = 0, column = 0;
    // Sets line and column for a JSON pointer built from the parts. Callers test line == 0 to fall
    // back to the enclosing member.
    auto at = [&](const QStringList &parts) {
        positions.place(JsonPositions::pointer(parts), line, column);
    };
    if (!top.contains(QLatin1String("buttoninfo"))) {
        error(file, 0, 0, QStringLiteral("no \"buttoninfo\": the launcher reads nothing of this file"));
        return;
    }
    // Where reading stops early, what comes after is not read (page lists,
    // pictures, colours, icon), as the launcher does.
    bool readOn = true;
    const QJsonObject buttons = top.value(QLatin1String("buttoninfo")).toObject();
    const QJsonValue countValue = buttons.value(QLatin1String("count"));
    const int count = countValue.isDouble() ? countValue.toInt(-1) : -1;
    // A missing, non-numeric, negative or fractional count fails here. A string "3" or 2.5 makes
    // it -1 or unequal, so no buttons are read.
    if (count < 0 || countValue.toDouble() != count) {
        at({QStringLiteral("buttoninfo"), QStringLiteral("count")});
        if (line == 0)
            at({QStringLiteral("buttoninfo")});
        warning(file, line, column, QStringLiteral("\"count\" of \"buttoninfo\" is not a whole number: no buttons are read"));
    }
    // A failed count is treated as 0 buttons.
    const int buttonCount = std::max(count, 0);
    // Stops at the first gap num<i>, reports it once and marks the rest of the file as not read.
    for (int i = 0; i < buttonCount && readOn; ++i) {
        const QString key = QStringLiteral("num%1").arg(i);
        if (!buttons.contains(key)) {
            at({QStringLiteral("buttoninfo"), QStringLiteral("count")});
            error(file, line, column,
                  QStringLiteral("\"count\" is %1 but there is no \"%2\": the launcher stops reading here (later "
                                 "buttons, page1, page3, pictures, colours and icon are not read)")
                      .arg(count)
                      .arg(key));
            readOn = false;
        }
    }
    QSet<QString> buttonKeys;
    // Only the unbroken run num0, num1, … below count is read. With count 3 and members num0 and
    // num2, only num0 is read.
    for (int i = 0; i < buttonCount && buttons.contains(QStringLiteral("num%1").arg(i)); ++i)
        buttonKeys.insert(QStringLiteral("num%1").arg(i));
    // Every other member except "count" is warned about, including buttons after a gap, such as
    // num2 in that example.
    for (auto it = buttons.begin(); it != buttons.end(); ++it) {
        if (it.key() == QLatin1String("count") || buttonKeys.contains(it.key()))
            continue;
        at({QStringLiteral("buttoninfo"), it.key()});
        warning(file, line, column, QStringLiteral("button %1 is not among num0 … num<count − 1> (count %2): it is not read")
                                        .arg(quoted(it.key()))
                                        .arg(buttonCount));
    }

    // Each button read: its command and its icon.
    for (const QString &key : buttonKeys) {
        const QJsonObject button = buttons.value(key).toObject();
        // A button that is not an object is warned about and gets no command or icon check.
        if (!buttons.value(key).isObject()) {
            at({QStringLiteral("buttoninfo"), key});
            warning(file, line, column, QStringLiteral("button %1 is not an object: it has no text, command or icon").arg(quoted(key)));
            continue;
        }
        const QString cmd = button.value(QLatin1String("cmd")).toString();
        at({QStringLiteral("buttoninfo"), key, QStringLiteral("cmd")});
        if (line == 0)
            at({QStringLiteral("buttoninfo"), key});
        const QString what = QStringLiteral("program of button %1").arg(quoted(key));
        // Two names are built into the launcher. "tool.exe" is checked as "tool" with the
        // platform's process suffix. A .bat name is checked as written. Anything else is warned
        // about.
        if (cmd == QLatin1String("DbCheck") || cmd == QLatin1String("AutoStart")) {
            // built into the launcher
        } else if (cmd.endsWith(QLatin1String(".exe"))) {
            checkProgram(file, line, column, cmd.chopped(4) + QLatin1String(tarn_public::CFileUtil::getProcSuffix()), what, false);
        } else if (cmd.endsWith(QLatin1String(".bat"))) {
            checkProgram(file, line, column, cmd, QStringLiteral("script of button %1").arg(quoted(key)), false);
        } else {
            warning(file, line, column,
                    QStringLiteral("button %1: command %2 does nothing (neither DbCheck, AutoStart, *.exe nor *.bat)")
                        .arg(quoted(key), quoted(cmd)));
        }
        const QString icon = button.value(QLatin1String("icon")).toString();
        if (!icon.isEmpty() && !pictureExists(icon)) {
            at({QStringLiteral("buttoninfo"), key, QStringLiteral("icon")});
            warning(file, line, column, QStringLiteral("icon %1 of button %2 is not there").arg(quoted(icon), quoted(key)));
        }
    }
    // After a gap the page lists and pictures are not checked, since the launcher does not read
    // them.
    if (!readOn)
        return;

    // Button keys of the first tab and of the workbox groups.
    auto checkKeys = [&](const QJsonValue &list, const QStringList &where) {
        // A value that is not an array gives an empty list. A non-string entry reads as "", which
        // matches no button and is warned about at its index.
        const QJsonArray keys = list.toArray();
        for (int i = 0; i < keys.size(); ++i) {
            const QString key = keys.at(i).toString();
            if (buttonKeys.contains(key))
                continue;
            at(QStringList(where) << QString::number(i));
            warning(file, line, column, QStringLiteral("button key %1 has no button in \"buttoninfo\": it is left out").arg(quoted(key)));
        }
    };
    if (top.contains(QLatin1String("page1")))
        checkKeys(top.value(QLatin1String("page1")), {QStringLiteral("page1")});
    if (top.contains(QLatin1String("page3"))) {
        const QJsonObject groups = top.value(QLatin1String("page3")).toObject();
        const QJsonValue groupCountValue = groups.value(QLatin1String("count"));
        const int groupCount = groupCountValue.isDouble() ? groupCountValue.toInt(-1) : -1;
        // The same test as for the button count. A failed count is negative, so the group loop
        // below does not run.
        if (groupCount < 0 || groupCountValue.toDouble() != groupCount) {
            at({QStringLiteral("page3"), QStringLiteral("count")});
            if (line == 0)
                at({QStringLiteral("page3")});
            warning(file, line, column, QStringLiteral("\"count\" of \"page3\" is not a whole number: no groups are read"));
        }
        for (int k = 0; k < groupCount; ++k) {
            const QString key = QStringLiteral("group%1").arg(k);
            if (!groups.contains(key)) {
                at({QStringLiteral("page3"), QStringLiteral("count")});
                error(file, line, column,
                      QStringLiteral("\"count\" is %1 but there is no \"%2\": the launcher stops reading here "
                                     "(later groups, pictures, colours and icon are not read)")
                          .arg(groupCount)
                          .arg(key));
                // Returns at the first missing group, skipping the later groups and the picture
                // check, as the launcher stops there too.
                return;
            }
            checkKeys(groups.value(key).toObject().value(QLatin1String("value")),
                      {QStringLiteral("page3"), key, QStringLiteral("value")});
        }
    }

    for (const char *key : {"startpng", "stoppng", "sysicon"}) {
        const QString picture = top.value(QLatin1String(key)).toString();
        // An absent or empty picture entry is not checked.
        if (picture.isEmpty() || pictureExists(picture))
            continue;
        at({QLatin1String(key)});
        warning(file, line, column, QStringLiteral("%1 %2 is not there: the launcher shows none")
                                        .arg(QLatin1String(key), quoted(picture)));
    }
}

// ---------------------------------------------------------------- platform settings

void ConfigChecker::checkPlatformSettings()
{
    QByteArray content;
    // Bounded like the setup file, and by the same parser limit.
    const Read read = readFile(PlatformFile, tarn_public::CCommonConfigParse::MaxFileBytes, content);
    if (read == Read::Missing)
        warning(PlatformFile, 0, 0, QStringLiteral("missing: the platform's defaults apply"));
    if (read != Read::Ok)
        return;
    const XmlRecordScan scan(content, 3, true);
    if (!checkXml(PlatformFile, scan, true))
        return;
    tarn_public::CCommonConfigParse parser;
    if (parser.loadContent(content.toStdString()) != tarn_public::CCommonConfigParse::Ok) {
        error(PlatformFile, 0, 0, QStringLiteral("refused by the configuration parser (too deep or a value too long)"));
        return;
    }
    for (const XmlRecordScan::Record &record : scan.records()) {
        // Only direct children of "platform" are looked at.
        if (record.parent != QLatin1String("platform"))
            continue;
        if (record.name == QLatin1String("rdb_driver")) {
            // The driver name is compared without case. An empty driver passes.
            const QString driver = record.text.toLower();
            if (!driver.isEmpty() && driver != QLatin1String("sqlite") && driver != QLatin1String("postgres"))
                error(PlatformFile, record.line, record.column,
                      QStringLiteral("rdb_driver %1 is neither sqlite nor postgres: the run-state tables cannot be reached")
                          .arg(quoted(record.text)));
        } else if (record.name == QLatin1String("language")) {
            const QString language = record.text;
            // Chinese needs no translation file, and an empty language is not checked.
            if (language.isEmpty() || language == QLatin1String("zh"))
                continue;
            const QString rel = QStringLiteral("nodedeck/translate/") + language + QStringLiteral(".qm");
            const QString base = m_home + QStringLiteral("/res/product/");
            // The language must be a plain name. The file is looked for first under
            // res/product/<language>/ and then directly under res/product/.
            const bool found = isPlainName(language)
                && (QFileInfo(base + language + QLatin1Char('/') + rel).isFile() || QFileInfo(base + rel).isFile());
            if (!found)
                warning(PlatformFile, record.line, record.column,
                        QStringLiteral("no translation for language %1 in res/product: the launcher shows its Chinese texts")
                            .arg(quoted(language)));
        }
    }
}

// ---------------------------------------------------------------- control program

void ConfigChecker::checkConductorConfig()
{
    QByteArray content;
    const Read read = readFile(ConductorFile, MaxConductorBytes, content);
    if (read == Read::Missing)
        error(ConductorFile, 0, 0, QStringLiteral("missing: the launcher cannot write its network flag (verify_ip)"));
    if (read != Read::Ok)
        return;
    const XmlRecordScan modules(content, 2);
    // The control program settings refuse a document type declaration, as the other settings files
    // do.
    if (!checkXml(ConductorFile, modules, true))
        return;
    // The launcher needs "root" as the document element and a "module" as its first record before
    // it can write its flag.
    if (modules.documentElement() != QLatin1String("root")) {
        error(ConductorFile, 0, 0,
              QStringLiteral("the document element is %1, not \"root\": the launcher cannot write its network flag")
                  .arg(quoted(modules.documentElement())));
        return;
    }
    if (modules.records().empty() || modules.records().front().name != QLatin1String("module")) {
        error(ConductorFile, 0, 0, QStringLiteral("\"root\" does not begin with a \"module\": the launcher cannot write its network flag"));
        return;
    }
    // The file is scanned a second time for the records under "module", where the item with key
    // "verify_ip" must be.
    const XmlRecordScan items(content, 3);
    const bool hasFlag = std::any_of(items.records().begin(), items.records().end(), [](const XmlRecordScan::Record &r) {
        return r.parent == QLatin1String("module") && attr(r, "key") == QLatin1String("verify_ip");
    });
    if (!hasFlag) {
        const XmlRecordScan::Record &module = modules.records().front();
        // A missing item is placed on the first module's record.
        error(ConductorFile, module.line, module.column,
              QStringLiteral("no item with key \"verify_ip\": the launcher cannot write its network flag"));
    }
}

// ---------------------------------------------------------------- users file

void ConfigChecker::checkUsers()
{
    const QString path = m_home + QLatin1Char('/') + UsersFile;
    struct stat info {};
    // lstat inspects the path itself without following a symbolic link. Any failure of the call is
    // reported as a missing file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        warning(UsersFile, 0, 0, QStringLiteral("missing: nobody passes the permission dialog"));
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        error(UsersFile, 0, 0, QStringLiteral("a symbolic link: the launcher refuses it and nobody passes the permission dialog"));
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        error(UsersFile, 0, 0, QStringLiteral("not a regular file: the launcher refuses it and nobody passes the permission dialog"));
        return;
    }
    bool usable = true;
    // Write access for the group or others makes the file unusable, and so does a foreign owner
    // below. The store is then not loaded.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error(UsersFile, 0, 0, QStringLiteral("writable by others than its owner (mode %1): the launcher refuses it; chmod 600")
                                   .arg(modeText(info.st_mode)));
        usable = false;
    }
    // Read access for others is an error, read access for the group only a warning. Neither stops
    // the checks.
    if ((info.st_mode & S_IROTH) != 0)
        error(UsersFile, 0, 0, QStringLiteral("readable by others (mode %1): the password hashes are exposed; chmod 600")
                                   .arg(modeText(info.st_mode)));
    else if ((info.st_mode & S_IRGRP) != 0)
        warning(UsersFile, 0, 0, QStringLiteral("readable by its group (mode %1): chmod 600").arg(modeText(info.st_mode)));
    // The owner is compared with the effective user id of the process running this check.
    if (info.st_uid != ::geteuid()) {
        warning(UsersFile, 0, 0, QStringLiteral("owned by user id %1, not by the user of this check (id %2): the "
                                                "launcher accepts it only when it runs as its owner")
                                     .arg(info.st_uid)
                                     .arg(::geteuid()));
        usable = false;
    }

    QByteArray content;
    // readFile has already reported any problem except absence, so the check just stops.
    if (readFile(UsersFile, UserStore::MaxFileBytes, content) != Read::Ok)
        return;
    QJsonParseError parseError;
    // The syntax is checked even for an unusable file, so one run reports permission and content
    // problems together.
    QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        int line = 0, column = 0;
        JsonPositions(content).lineColumn(std::max(0, parseError.offset - 1), line, column);
        error(UsersFile, line, column, QStringLiteral("not valid JSON: %1: nobody passes the permission dialog")
                                           .arg(parseError.errorString()));
        return;
    }
    if (!usable)
        return;
    UserStore store(path);
    // UserStore loads from the full path. Its error text is escaped before it goes into the
    // finding.
    if (store.load() != UserStore::LoadResult::Loaded) {
        error(UsersFile, 0, 0, QStringLiteral("refused: %1: nobody passes the permission dialog")
                                   .arg(QString::fromStdString(tarn_public::logText(store.errorString()))));
        return;
    }
    for (const QString &user : store.users()) {
        // Each user whose password must be set again is warned about, one finding per user.
        if (store.needsNewPassword(user))
            warning(UsersFile, 0, 0, QStringLiteral("user %1 cannot log in until nodedeck-users passwd sets his password again")
                                         .arg(quoted(user)));
    }
}
