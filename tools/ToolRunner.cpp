/*
 * Turns command names from the settings into paths and starts them through QProcess with argument
 * lists. Programs and consoles are started detached and not tracked. Each batch file is a QProcess
 * child kept in m_batches under its owner pointer. The entry is removed by batchEnded, which runs
 * when the process finishes or fails to start and then emits batchFinished.
 */
#include "tools/ToolRunner.h"

#include "platform/util/CFileUtil.h"

#include <QProcess>
#include <QStandardPaths>

using tarn_public::CFileUtil;

namespace {

// Either separator counts on every platform, so "tools\x.bat" is refused even where backslash is
// an ordinary character.
bool hasDirectoryPart(const QString &name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
}

QString foundOrBare(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const std::string found = CFileUtil::getPathOfBinFile(name.toUtf8().toStdString(), nullptr);
    if (!found.empty())
        return QString::fromUtf8(found.c_str());
    // Left to the operating system's search, but never a path taken from the settings.
    return hasDirectoryPart(name) ? QString() : name;
}

} // namespace

ToolRunner::ToolRunner(QObject *parent)
    : QObject(parent)
{
}

ToolRunner::~ToolRunner() = default; // running batch files end with their process objects

QString ToolRunner::programPath(const QString &cmd)
{
    if (!cmd.endsWith(QLatin1String(".exe")))
        return QString();
    // "abc.exe" loses its last four characters and gets this platform's program suffix, so the
    // settings can name programs in one form for every platform.
    return foundOrBare(cmd.chopped(4) + QLatin1String(CFileUtil::getProcSuffix()));
}

QString ToolRunner::scriptPath(const QString &cmd)
{
    return foundOrBare(cmd);
}

QStringList ToolRunner::splitParam(const QString &param)
{
    return QProcess::splitCommand(param);
}

bool ToolRunner::startProgram(const QString &cmd, const QString &param)
{
    const QString path = programPath(cmd);
    if (path.isEmpty())
        return false;
    return QProcess::startDetached(path, splitParam(param));
}

ToolRunner::BatchStart ToolRunner::runBatch(const void *owner, const QString &cmd)
{
    if (m_batches.contains(owner))
        return BatchStart::AlreadyRunning;
    const QString path = scriptPath(cmd);
    if (path.isEmpty())
        return BatchStart::NotStarted;

    auto *process = new QProcess(this);
    process->setProgram(path);
    // A script that reads input sees end of file rather than the launcher's input, and its output
    // goes to the launcher's own output channels.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The entry is inserted before start(). If FailedToStart is signalled before start() returns,
    // batchEnded has already removed it, and the check after start() reports NotStarted.
    m_batches.insert(owner, process);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, owner]() { batchEnded(owner); });
    // Only failure to start ends the batch here; other errors are left to the finished signal.
    connect(process, &QProcess::errorOccurred, this, [this, owner](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            batchEnded(owner);
    });
    process->start();
    return m_batches.contains(owner) ? BatchStart::Started : BatchStart::NotStarted;
}

bool ToolRunner::isBatchRunning(const void *owner) const
{
    return m_batches.contains(owner);
}

void ToolRunner::batchEnded(const void *owner)
{
    // take returns null for an owner already removed, so a second ending signal for the same batch
    // does nothing. deleteLater is used because this runs inside the process's own signal.
    QProcess *process = m_batches.take(owner);
    if (!process)
        return;
    process->deleteLater();
    emit batchFinished(owner);
}

QStringList ToolRunner::terminalCommand(const QString &program)
{
    // With neither display variable set, there is no desktop. The empty list makes startConsole
    // start the script directly.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringList();
    // The desktop's chosen terminal first, then common ones, each with the
    // option after which it runs a program with its arguments.
    static const struct {
        const char *name;
        const char *runOption;
    } terminals[] = {
        {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
        {"xfce4-terminal", "-x"},      {"mate-terminal", "-x"},  {"lxterminal", "-e"},
        {"qterminal", "-e"},           {"xterm", "-e"},
    };
    for (const auto &terminal : terminals) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(terminal.name));
        if (!found.isEmpty())
            return {found, QLatin1String(terminal.runOption), program};
    }
    return QStringList();
}

bool ToolRunner::startConsole(const QString &scriptName)
{
    // Unlike scriptPath, a name missing from the program directory is not started bare: the result
    // is false.
    const std::string found = CFileUtil::getPathOfBinFile(scriptName.toUtf8().toStdString(), nullptr);
    if (found.empty())
        return false;
    const QString script = QString::fromUtf8(found.c_str());
#ifndef Q_OS_WIN
    const QStringList terminal = terminalCommand(script);
    if (!terminal.isEmpty() && QProcess::startDetached(terminal.first(), terminal.mid(1)))
        return true;
#endif
    // On Windows a started script opens its own console window.
    return QProcess::startDetached(script, QStringList());
}
