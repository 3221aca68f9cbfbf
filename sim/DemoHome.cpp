/*
 * Builds a platform home under Options::root in a fixed order. write() first creates the folder
 * tree with explicit modes. It then fills the tree from the ':/sim/home/' resource templates,
 * substituting host, language and home. Next it adds the operator to the users file, and
 * optionally copies a translation and a launcher and installs the simulated platform. The platform
 * install reads back two of the files just written (the process model and the launcher's button
 * file) to choose which program names to create, so it must run after the templates. Each writer
 * returns false and leaves its message in m_error, and write() stops at the first failure, keeping
 * whatever was already written.
 */
#include "sim/DemoHome.h"

#include "platform/util/CFileUtil.h"
#include "platform/perm/UserStore.h"
#include "platform/util/SecureFile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/host_name.hpp>

#include <sodium.h>

// The programs of the simulated platform, installed under their own names.
static const char *const SimPrograms[] = {"node_conductor", "topology_designer", "deck_boot_agent", "db_sync_service"};
// Installed once under each process name that the node model lists, so every model process runs
// this one program.
static const char *const ProcessProgram = "sim_process";

// A name that can be a file of the program directory.
static bool isProgramName(const QString &name)
{
    // The first character cannot be '.' or '-', and '/' never matches, so names such as '..',
    // '.x', '-x' or 'a/b' are refused and an accepted name stays a plain file directly in the
    // folder it is joined to; 'app.v2' and 'sim_1' pass, an empty name does not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return plain.match(name).hasMatch();
}

// Registers the compiled-in 'sim' resources so that the ':/sim/home/' files read by writeTemplate
// and installSimPlatform can be opened; the constructor calls it before either runs.
static void initSimResources()
{
    Q_INIT_RESOURCE(sim);
}

// A random password of characters that cannot be mistaken for one another.
static QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    // When libsodium cannot be initialised, the empty string is returned.
    if (sodium_init() < 0)
        return password;
    // The alphabet has 56 characters, so sizeof alphabet - 1 leaves out the terminating zero and
    // randombytes_uniform(56) picks an index from 0 to 55 uniformly; 16 picks give about 93 bits.
    for (int i = 0; i < 16; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

DemoHome::DemoHome(const Options &options)
    : m_options(options)
{
    initSimResources();
    // The error_code overload of host_name reports a failed lookup through ec rather than throwing
    // an exception.
    if (m_options.hostName.isEmpty()) {
        boost::system::error_code ec;
        m_options.hostName = QString::fromStdString(boost::asio::ip::host_name(ec));
    }
    // Precedence is the given password, then the environment variable, then a random one. Only the
    // last case marks the password as generated: an empty option with the variable set uses the
    // variable's value, and operatorPasswordGenerated() stays false.
    if (m_options.operatorPassword.isEmpty())
        m_options.operatorPassword = qEnvironmentVariable(PasswordEnvVar);
    if (m_options.operatorPassword.isEmpty()) {
        m_options.operatorPassword = randomPassword();
        m_passwordGenerated = true;
    }
}

QString DemoHome::operatorPassword() const
{
    return m_options.operatorPassword;
}

bool DemoHome::operatorPasswordGenerated() const
{
    return m_passwordGenerated;
}

// The demo operator, allowed to stop the system and to open the report editor.
bool DemoHome::writeUsers()
{
    const QString name = QLatin1String(OperatorName);
    UserStore users(m_options.root + QStringLiteral("/conf/platform/users.json"));
    // The calls run in order and stop at the first that fails, so a rejected addUser skips both
    // grants and the save; the message comes from the store's errorString().
    if (!users.addUser(name, m_options.operatorPassword) || !users.grant(name, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"))
        || !users.grant(name, QStringLiteral("FUNC_NOM_RPT_EDIT")) || !users.save()) {
        m_error = QStringLiteral("cannot write the users file: %1").arg(users.errorString());
        return false;
    }
    return true;
}

QString DemoHome::errorString() const
{
    return m_error;
}

QString DemoHome::binDir() const
{
    return m_options.root + QStringLiteral("/bin/x64");
}

// Every file and folder of the home gets its mode here, whatever the umask:
// folders 0755 (those holding secrets, logs and run-time files 0750), files 0644.
bool DemoHome::writeText(const QString &target, const QByteArray &content)
{
    // Creates the parent folder, asking for 0755, so a target deeper than the folders made by
    // write(), such as res/product/style/light, can be written.
    if (!tarn_public::SecureFile::makeDirectory(QFileInfo(target).absolutePath(), 0755, &m_error))
        return false;
    // A new file, never a write through whatever (a link, say) was at the name.
    QFile::remove(target);
    QFile file(target);
    // NewOnly makes the open fail if anything appears at the name again after the removal.
    // setPermissions gives 0644 explicitly, so the umask has no effect, and a short write counts
    // as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)
        || file.write(content) != content.size()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
        return false;
    }
    return true;
}

bool DemoHome::writeTemplate(const QString &resourceName, const QString &target)
{
    // Read from the compiled-in resources registered in the constructor.
    QFile source(QStringLiteral(":/sim/home/") + resourceName);
    if (!source.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("missing template %1").arg(resourceName);
        return false;
    }
    QByteArray content = source.readAll();
    // Each placeholder is replaced at every occurrence. The home path is made absolute and
    // HTML-escaped so it stays valid inside the XML templates: a root 'demo' in '/tmp/a&b' becomes
    // '/tmp/a&amp;b/demo'. The host name and language go in as given.
    content.replace("@HOST@", m_options.hostName.toUtf8());
    content.replace("@LANGUAGE@", m_options.language.toUtf8());
    content.replace("@HOME@", QFileInfo(m_options.root).absoluteFilePath().toHtmlEscaped().toUtf8());
    return writeText(m_options.root + QLatin1Char('/') + target, content);
}

bool DemoHome::copyFile(const QString &source, const QString &target, bool executable)
{
    if (!tarn_public::SecureFile::makeDirectory(QFileInfo(target).absolutePath(), 0755, &m_error))
        return false;
    // QFile::copy does not overwrite an existing file, so the old target is removed first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        m_error = QStringLiteral("cannot copy %1 to %2").arg(source, target);
        return false;
    }
    // Sets 0644, or 0755 for an executable, whatever the mode of the source or the umask.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(target, perms);
    return true;
}

bool DemoHome::write()
{
    const QString &root = m_options.root;
    // An empty root would turn every path below into one under the file system root, e.g. root +
    // "/bin" becomes "/bin".
    if (root.isEmpty()) {
        m_error = QStringLiteral("no home directory given");
        return false;
    }
    // Parents come before their children in this table, e.g. 'bin' before 'bin/x64', and the loop
    // creates them in table order.
    static const struct { const char *dir; mode_t mode; } dirs[] = {
        {"bin", 0755}, {"bin/x64", 0755}, {"conf", 0755}, {"conf/platform", 0750},
        {"conf/product", 0755}, {"res", 0755}, {"res/product", 0755}, {"data", 0755},
        {"data/sys_model_info", 0755}, {"log", 0750}, {"run", 0750},
    };
    if (!tarn_public::SecureFile::makeDirectory(root, 0755, &m_error))
        return false;
    for (const auto &d : dirs) {
        const QString path = root + QLatin1Char('/') + QLatin1String(d.dir);
        // chmod after makeDirectory gives the folder exactly its table mode, whatever mode it had
        // before (for instance from an earlier run). The fallback message is used only when
        // m_error is still empty.
        if (!tarn_public::SecureFile::makeDirectory(path, d.mode, &m_error)
            || ::chmod(QFile::encodeName(path).constData(), d.mode) != 0) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("cannot set the mode of %1").arg(path);
            return false;
        }
    }

    static const struct { const char *resource; const char *target; } templates[] = {
        {"setup_config.xml", "conf/product/setup_config.xml"},
        {"nodedeck.json", "conf/product/nodedeck.json"},
        {"node_conductor.xml", "conf/platform/node_conductor.xml"},
        {"platform.xml", "conf/platform/platform.xml"},
        {"nodedeck.qss", "res/product/style/light/nodedeck.qss"},
        {"SYS_MODEL_LOCATION_INFO.xml", "data/sys_model_info/SYS_MODEL_LOCATION_INFO.xml"},
        {"SYS_MODEL_NODE_INFO.xml", "data/sys_model_info/SYS_MODEL_NODE_INFO.xml"},
        {"SYS_MODEL_APP_INFO.xml", "data/sys_model_info/SYS_MODEL_APP_INFO.xml"},
        {"SYS_MODEL_DEPLOY_INFO.xml", "data/sys_model_info/SYS_MODEL_DEPLOY_INFO.xml"},
        {"SYS_MODEL_PROCESS_INFO.xml", "data/sys_model_info/SYS_MODEL_PROCESS_INFO.xml"},
    };
    // The templates must come before installSimPlatform, which reads the written
    // SYS_MODEL_PROCESS_INFO.xml and nodedeck.json to choose program names.
    for (const auto &t : templates) {
        if (!writeTemplate(QLatin1String(t.resource), QLatin1String(t.target)))
            return false;
    }

    if (!writeUsers())
        return false;

    // The translation, the launcher and the simulated platform are each optional and are skipped
    // when their option is empty.
    if (!m_options.translationFile.isEmpty()
        && !copyFile(m_options.translationFile, root + QStringLiteral("/res/product/nodedeck/translate/en.qm"), false))
        return false;

    if (!m_options.launcherExecutable.isEmpty()
        && !copyFile(m_options.launcherExecutable, binDir() + QStringLiteral("/nodedeck"), true))
        return false;

    if (!m_options.simDirectory.isEmpty() && !installSimPlatform())
        return false;

    return true;
}

// A program of the simulated platform, as a hard link where the file system
// allows one (the programs are large and installed many times), else a copy.
// Never a symbolic link: a program finds its home from its own path.
bool DemoHome::installProgram(const QString &program, const QString &installedName)
{
    const QString source = m_options.simDirectory + QLatin1Char('/') + program;
    const QString target = binDir() + QLatin1Char('/') + installedName;
    if (!QFileInfo(source).isFile()) {
        m_error = QStringLiteral("missing program of the simulated platform: %1").arg(source);
        return false;
    }
    QFile::remove(target);
    // link fails when the target name exists, hence the removal above. It also fails across file
    // systems, and then the program is copied with mode 0755 instead. A hard link shares the
    // source's inode and so keeps the source's mode.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return copyFile(source, target, true);
}

// The process names of the home's node model.
QStringList DemoHome::modelProcessNames() const
{
    QStringList names;
    QFile file(m_options.root + QStringLiteral("/data/sys_model_info/SYS_MODEL_PROCESS_INFO.xml"));
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return names;
    // Only the direct children of the root element are read, and each PROC_NAME is taken once: two
    // rows with one name give one entry, and an empty or path-like name such as '../x' is skipped.
    // A missing or malformed file gives an empty list.
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.attribute(QStringLiteral("PROC_NAME"));
        if (isProgramName(name) && !names.contains(name))
            names.append(name);
    }
    return names;
}

// The scripts and tools that the launcher's buttons and the operator-interface
// start name, under this platform's file names, except the programs of the
// simulation itself.
QStringList DemoHome::standInScriptNames() const
{
    // panel_viewer.bat is always a candidate, even when nodedeck.json is missing or unreadable.
    QStringList commands{QStringLiteral("panel_viewer.bat")};
    QFile file(m_options.root + QStringLiteral("/conf/product/nodedeck.json"));
    if (file.open(QIODevice::ReadOnly)) {
        // Iterating the 'buttoninfo' object visits its values, one per button; a button without a
        // 'cmd' string adds an empty candidate.
        const QJsonObject buttons = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("buttoninfo")).toObject();
        for (const QJsonValue &button : buttons)
            commands.append(button.toObject().value(QStringLiteral("cmd")).toString());
    }
    QStringList names;
    for (const QString &cmd : qAsConst(commands)) {
        QString name;
        // A .bat command goes through CFileUtil::scriptName. A .exe command loses its
        // four-character extension and gets this platform's program suffix, so 'viewer.exe'
        // becomes 'viewer' plus getProcSuffix(). Any other command leaves name empty, which
        // isProgramName then rejects.
        if (cmd.endsWith(QLatin1String(".bat")))
            name = QString::fromStdString(tarn_public::CFileUtil::scriptName(cmd.toStdString()));
        else if (cmd.endsWith(QLatin1String(".exe")))
            name = cmd.chopped(4) + QLatin1String(tarn_public::CFileUtil::getProcSuffix());
        bool simProgram = false;
        for (const char *program : SimPrograms)
            simProgram = simProgram || name == QLatin1String(program);
        if (isProgramName(name) && !simProgram && !names.contains(name))
            names.append(name);
    }
    return names;
}

bool DemoHome::installSimPlatform()
{
    const QString suffix = QLatin1String(tarn_public::CFileUtil::getProcSuffix());
    // Each simulated program is installed under its own name plus the suffix; the process program
    // then goes in once under every model process name.
    for (const char *program : SimPrograms) {
        if (!installProgram(QLatin1String(program) + suffix, QLatin1String(program) + suffix))
            return false;
    }
    const QStringList processes = modelProcessNames();
    for (const QString &name : processes) {
        if (!installProgram(QLatin1String(ProcessProgram) + suffix, name + suffix))
            return false;
    }
    QFile standIn(QStringLiteral(":/sim/home/standin.sh"));
    if (!standIn.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("missing template standin.sh");
        return false;
    }
    const QByteArray script = standIn.readAll();
    // A name that is also a model process name keeps its process program and gets no script.
    for (const QString &name : standInScriptNames()) {
        if (processes.contains(name))
            continue;
        // Removed first: an earlier file of that name may be a link to a built program.
        const QString target = binDir() + QLatin1Char('/') + name;
        QFile::remove(target);
        if (!writeText(target, script))
            return false;
        // writeText leaves the script at 0644; the mode is raised to 0755 so the script can be
        // run.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    return true;
}
