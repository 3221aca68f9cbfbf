/*
 * Runs node_conductor on a shared QProcess and keeps the outcome and exit code of the last run.
 * start refuses when no program is set or a run is still going; otherwise it starts the program. A
 * start failure reaches processError through errorOccurred, and a normal or crashed end reaches
 * finished. Both of these set the store's idle flag and emit runEnded. readOutput turns standard
 * output into outputLine signals. The caller reads exitCode or outcome and then calls reset, which
 * puts the exit code back to StillRunning.
 */
#include "startstop/ControlRun.h"

#include "model/DataMng.h"
#include "platform/log/LogMacros.h"

ControlRun::ControlRun(QProcess *process, const QString &program, QObject *parent)
    : QObject(parent)
    , m_process(process)
    , m_program(program)
{
    // Separate channels keep standard error out of what readOutput reads.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::errorOccurred, this, &ControlRun::processError);
}

bool ControlRun::start(const QStringList &arguments, int waitMs)
{
    if (m_program.isEmpty()) {
        m_exitCode = StillRunning;
        m_outcome = FailedToStart;
        LOG_ERROR("ControlRun::start(): 未找到可执行文件node_conductor");
        return false;
    }
    if (m_process->state() != QProcess::NotRunning) {
        // One command at a time: the run still going keeps its own outcome.
        LOG_ERROR("ControlRun::start(): 控制程序仍在运行,不能同时执行两个命令");
        return false;
    }
    m_exitCode = StillRunning;
    m_outcome = Running;
    LOG_DEBUG("ControlRun::start(): %s %s", printable(m_program).toUtf8().constData(),
              printable(arguments.join(QLatin1Char(' '))).toUtf8().constData());
    m_process->start(m_program, arguments, QIODevice::ReadWrite);
    // When errorOccurred with FailedToStart is delivered during start, processError has already
    // set the outcome, so start returns false here.
    if (m_outcome == FailedToStart)
        return false;
    if (waitMs > 0 && !m_process->waitForStarted(waitMs)) {
        // A failure to start is reported at once; only a slow start uses the
        // whole wait.
        if (m_process->state() == QProcess::NotRunning)
            m_outcome = FailedToStart;
        return m_outcome != FailedToStart;
    }
    return m_outcome != FailedToStart;
}

bool ControlRun::endedBadly() const
{
    // Examples: Ended with code 3 is bad, Ended with code 1 is not, and Running is neither good
    // nor bad.
    return m_outcome == Crashed || m_outcome == FailedToStart || (m_outcome == Ended && !endedWell());
}

void ControlRun::reset()
{
    m_exitCode = StillRunning;
    m_outcome = Running;
}

QString ControlRun::failureText() const
{
    switch (m_outcome) {
    case FailedToStart:
        return tr("控制程序node_conductor无法启动");
    case Crashed:
        return tr("控制程序node_conductor异常终止");
    case Ended:
        return tr("控制程序node_conductor异常结束,退出码%1").arg(m_exitCode);
    case Running:
        break;
    }
    return QString();
}

QString ControlRun::printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // C0 controls, DEL and C1 controls become \xNN, so a newline becomes "\x0a" and cannot
        // split a log line.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void ControlRun::readOutput()
{
    const QString text = QString::fromLocal8Bit(m_process->readAllStandardOutput()).trimmed();
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        if (!piece.isEmpty())
            emit outputLine(piece);
    }
}

void ControlRun::finished(int exitCode, QProcess::ExitStatus status)
{
    m_exitCode = exitCode;
    // After a crash the exit code goes back to StillRunning, so no result code is reported, and
    // outcome() tells of the crash.
    m_outcome = status == QProcess::CrashExit ? Crashed : Ended;
    if (m_outcome == Crashed)
        m_exitCode = StillRunning;
    LOG_DEBUG("ControlRun::finished(): 退出码 %d, %s", exitCode, status == QProcess::CrashExit ? "crash" : "normal");
    DataMng::instance()->setIdle(true);
    emit runEnded();
}

void ControlRun::processError(QProcess::ProcessError error)
{
    // Other errors, such as a crash, are left to finished, so idle is not set and runEnded is not
    // emitted twice.
    if (error != QProcess::FailedToStart)
        return;
    LOG_ERROR("ControlRun: 控制程序启动失败: %s", printable(m_process->errorString()).toUtf8().constData());
    m_exitCode = StillRunning;
    m_outcome = FailedToStart;
    DataMng::instance()->setIdle(true);
    emit runEnded();
}
