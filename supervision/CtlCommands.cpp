/*
 * Runs the command-line control commands on the local node: whole-system start and stop,
 * application start, stop and restart, and process commands. Each command checks its target
 * against DataMng's lists, which startRefresher fills by running one refresher period at once. It
 * then checks the command lock, asks for the operator and password, takes the lock, and runs the
 * work inside runLoop's event loop under a time bound. Application, process and system-stop
 * commands, and every refusal, are written to the audit trail. Output goes through say, complain
 * and progress, which keep a terminal progress line intact, and the lock is released only in the
 * destructor.
 */
#include "supervision/CtlCommands.h"

#include "app/NetworkFlag.h"
#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "platform/log/AuditTrail.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "platform/perm/UserStore.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/CommandLock.h"
#include "startstop/ControlRun.h"
#include "startstop/SystemSequence.h"
#include "supervision/AppCommands.h"
#include "supervision/BrushDataThread.h"
#include "supervision/CtlPrompt.h"
#include "supervision/OnTimeCheckThread.h"
#include "supervision/ProcCommands.h"

#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <functional>

using tarn_public::CommandLock;

namespace {

// The permission every authorisation checks; it is also written into each audit record.
const QString Permission = QStringLiteral("FUNC_NOM_SYSTEM_EXIT");
const QString Source = QStringLiteral("nodedeck-ctl");

// Each write is flushed at once, so stdout and stderr lines keep their order and the
// carriage-return progress line shows without waiting for a newline.
void writeOut(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CtlCommands::CtlCommands(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_operator(options.operatorName)
{
}

CtlCommands::~CtlCommands()
{
    // The timer is stopped and deleted before the refresher goes, so no timeout runs during
    // teardown.
    if (m_loadedTimer)
        m_loadedTimer->stop();
    delete m_loadedTimer;
    if (m_refresher) {
        // The refresher is suspended and quit before deletion so that no period runs while its
        // members are destroyed.
        m_refresher->suspend();
        m_refresher->quit();
        delete m_refresher;
    }
    // Only a lock that takeLock acquired is released, never one held by another program.
    if (m_holdsLock)
        CommandLock::instance().release();
}

void CtlCommands::say(const QString &line)
{
    // On a terminal the line goes above the progress line, which is drawn again.
    if (m_progressShown)
        writeOut(stdout, QStringLiteral("\r\033[K"));
    // Every line passes through ControlRun::printable, including the lines relayed from the
    // control program.
    writeOut(stdout, ControlRun::printable(line) + QLatin1Char('\n'));
    if (m_progressShown)
        writeOut(stdout, m_progressText);
}

void CtlCommands::complain(const QString &line)
{
    // An error line first ends the progress line with a newline and stops redrawing it, so the
    // error does not land in the middle of the bar.
    if (m_progressShown) {
        writeOut(stdout, QStringLiteral("\n"));
        m_progressShown = false;
    }
    writeOut(stderr, QStringLiteral("nodedeck-ctl: ") + ControlRun::printable(line) + QLatin1Char('\n'));
}

void CtlCommands::progress(const QString &what, int value)
{
    if (m_options.progressLine) {
        // Example: value 47 gives filled 9, so the bar has 9 '#' and 11 '.', printed as "starting
        // [#########...........]  47%". A value outside 0 to 100 is clamped only for the bar; the
        // number prints as given.
        const int filled = qBound(0, value, 100) / 5;
        m_progressText = QStringLiteral("%1 [%2%3] %4%")
                             .arg(what, QString(filled, QLatin1Char('#')), QString(20 - filled, QLatin1Char('.')))
                             .arg(value, 3);
        writeOut(stdout, QStringLiteral("\r") + m_progressText);
        m_progressShown = true;
    } else if (value != m_lastProgress) {
        writeOut(stdout, QStringLiteral("%1 %2%\n").arg(what).arg(value));
    }
    m_lastProgress = value;
}

QString CtlCommands::controlProgram() const
{
    // The control program is node_conductor with the platform's process suffix, located by
    // CFileUtil's binary-path lookup.
    const std::string path =
        tarn_public::CFileUtil::getPathOfBinFile(std::string("node_conductor") + tarn_public::CFileUtil::getProcSuffix());
    return QString::fromUtf8(path.c_str());
}

void CtlCommands::startRefresher()
{
    // Only one refresher exists per run; later calls reuse it.
    if (m_refresher)
        return;
    DataMng *data = DataMng::instance();
    // The loaded flag is set before the first period, so a failed table read resets the states to
    // the right value.
    data->setBaseDbLoaded(isMemDbLoaded());
    m_refresher = new BrushDataThread;
    m_refresher->init_rdb(data->getLocalDomainId(), BASE_APP_ID);
    // One period at once, so that the commands find the published lists.
    m_refresher->beforeExecute();
    m_refresher->execute();
    // resume starts the periodic runs after the synchronous first period.
    m_refresher->resume();
    // What the periodic check tells the refresher in the launcher.
    m_loadedTimer = new QTimer;
    m_loadedTimer->setInterval(1000);
    connect(m_loadedTimer, &QTimer::timeout, this, [] { DataMng::instance()->setBaseDbLoaded(isMemDbLoaded()); });
    m_loadedTimer->start();
}

int CtlCommands::runLoop()
{
    QEventLoop loop;
    // m_loop lets done end this loop from any handler. It is cleared after exec, so a late done
    // does nothing.
    m_loop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    // When the bound expires, the complaint comes first, then m_onTimeout (the abort that proc
    // sets), then done(Failed), which makes exec return Failed.
    connect(&bound, &QTimer::timeout, this, [this] {
        complain(QStringLiteral("the command did not end within %1 s").arg(m_options.timeoutSec));
        if (m_onTimeout)
            m_onTimeout();
        done(Failed);
    });
    // timeoutSec is in seconds: a value of 30 arms a single 30000 ms shot for this loop.
    bound.start(m_options.timeoutSec * 1000);
    const int code = loop.exec();
    m_loop = nullptr;
    // An unfinished progress line is ended, so later output starts on a fresh line.
    if (m_progressShown) {
        writeOut(stdout, QStringLiteral("\n"));
        m_progressShown = false;
    }
    return code;
}

void CtlCommands::done(int code)
{
    // A done that arrives when no loop is running is ignored.
    if (m_loop)
        m_loop->exit(code);
}

int CtlCommands::lockPrecheck()
{
    CommandLock::Holder holder;
    // The precheck only looks at the lock, before any password is asked. takeLock acquires it
    // later, and that can still fail if another holder took it in between.
    if (CommandLock::instance().isHeldElsewhere(&holder)) {
        complain(QStringLiteral("another command is in progress on this node: held by %1").arg(holder.text()));
        return LockHeld;
    }
    return Ok;
}

int CtlCommands::takeLock()
{
    CommandLock &lock = CommandLock::instance();
    // Program and operator are set before acquire so the lock carries this tool's name and the
    // operator.
    lock.setProgram(Source);
    lock.setOperatorName(m_operator);
    if (!lock.acquire()) {
        complain(lock.errorString());
        return LockHeld;
    }
    m_holdsLock = true;
    return Ok;
}

void CtlCommands::audit(const QString &action, const QString &application, const QString &process, qint64 pid,
                        const QString &outcome)
{
    tarn_public::AuditRecord record;
    record.source = Source;
    record.operatorName = m_operator;
    record.permission = Permission;
    record.action = action;
    record.node = DataMng::instance()->getHostName();
    record.application = application;
    record.process = process;
    record.pid = pid;
    record.outcome = outcome;
    // A failed audit write is reported, but it does not change the command's result.
    if (!tarn_public::AuditTrail().append(record))
        complain(QStringLiteral("the audit trail could not be written"));
}

int CtlCommands::authorise(const QString &action, const QString &application, const QString &process, qint64 pid)
{
    QByteArray name = m_options.operatorName.toUtf8();
    const bool terminal = CtlPrompt::inputIsTerminal();
    // An empty name is asked for only on a terminal and only without --password-stdin; otherwise
    // the command ends with Usage.
    if (name.isEmpty()) {
        if (!terminal || m_options.passwordStdin) {
            complain(QStringLiteral("no operator: give --operator NAME"));
            return Usage;
        }
        if (!CtlPrompt::ask(QStringLiteral("Operator: "), true, name) || name.isEmpty()) {
            complain(QStringLiteral("no operator given"));
            return Refused;
        }
    }
    // The trimmed name is the one used for verification, audit and the lock.
    m_operator = QString::fromUtf8(name).trimmed();

    QByteArray password;
    bool got = false;
    // The password comes from a stdin line when that option is given, else from a terminal prompt;
    // with neither available the command ends with Usage.
    if (m_options.passwordStdin) {
        got = CtlPrompt::readLine(password);
    } else if (terminal) {
        got = CtlPrompt::ask(QStringLiteral("Password for %1: ").arg(ControlRun::printable(m_operator)), false, password);
    } else {
        complain(QStringLiteral("no terminal to ask the password on: use --password-stdin"));
        return Usage;
    }
    if (!got) {
        CtlPrompt::wipe(password);
        complain(QStringLiteral("no password given"));
        return Refused;
    }

    UserStore store;
    // StoreUnavailable is the default, so a users file that does not load ends in a refusal.
    UserStore::VerifyResult result = UserStore::VerifyResult::StoreUnavailable;
    if (store.load() == UserStore::LoadResult::Loaded) {
        QString secret = QString::fromUtf8(password);
        result = store.verify(m_operator, secret, Permission);
        // After verification the QString copy is filled with spaces and the byte buffer wiped, so
        // the password stays in neither.
        secret.fill(QLatin1Char(' '));
    }
    CtlPrompt::wipe(password);
    QString reason;
    switch (result) {
    case UserStore::VerifyResult::Granted:
        LOG_INFO("nodedeck-ctl: %s 通过权限验证: %s", tarn_public::logText(m_operator).c_str(),
                 tarn_public::logText(action).c_str());
        // A grant is only logged; the record of the command itself is written by the caller after
        // it runs, and a system start writes none.
        return Ok;
    case UserStore::VerifyResult::BadCredentials:
        reason = QStringLiteral("wrong operator or password");
        break;
    case UserStore::VerifyResult::NoPermission:
        reason = QStringLiteral("the operator lacks the permission %1").arg(Permission);
        break;
    case UserStore::VerifyResult::StoreUnavailable:
        reason = QStringLiteral("the users file cannot be used");
        break;
    }
    // Each refusal is audited with the action and reason, for example the outcome "app.stop: wrong
    // operator or password".
    audit(QStringLiteral("permission.refused"), application, process, pid, action + QStringLiteral(": ") + reason);
    complain(QStringLiteral("permission refused: %1").arg(reason));
    return Refused;
}

int CtlCommands::systemStart()
{
    return system(true);
}

int CtlCommands::systemStop()
{
    return system(false);
}

int CtlCommands::system(bool start)
{
    // Order: the lock precheck, then permission for stop only (start asks none), then taking the
    // lock, then the run.
    if (int code = lockPrecheck())
        return code;
    if (!start) {
        if (int code = authorise(QStringLiteral("system.stop"), QString(), QString(), -1))
            return code;
    }
    if (int code = takeLock())
        return code;

    QProcess process;
    ControlRun run(&process, controlProgram());
    connect(&process, &QProcess::readyReadStandardOutput, &run, &ControlRun::readOutput);
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &run, &ControlRun::finished);
    // Both timers tick every second into the sequence's percent slots.
    QTimer startTimer;
    QTimer stopTimer;
    startTimer.setInterval(1000);
    stopTimer.setInterval(1000);
    SystemSequence sequence(&run, &startTimer, &stopTimer);
    connect(&startTimer, &QTimer::timeout, &sequence, &SystemSequence::startPercent);
    connect(&stopTimer, &QTimer::timeout, &sequence, &SystemSequence::stopPercent);
    // The sequence's question about an empty model is answered false after a complaint; no dialog
    // is shown.
    sequence.setModelQuestion([this](const QString &, const QString &) {
        complain(QStringLiteral("the node model lists no process for this node: check and export it with topology_designer"));
        return false;
    });
    connect(&run, &ControlRun::outputLine, this, &CtlCommands::say);
    QString lastText;
    // lastText keeps the sequence's last text, which becomes the outcome on failure.
    connect(&sequence, &SystemSequence::logText, this, [this, &lastText](const QString &text) {
        lastText = text;
        say(text);
    });
    connect(&sequence, &SystemSequence::reloadRequested, this, [] { DataMng::instance()->loadModel(); });
    connect(&sequence, &SystemSequence::networkFlagRequested, this,
            [] { NetworkFlag::updateVerifyIp(NetworkFlag::isOnline() ? 1 : 0); });
    const QString what = start ? QStringLiteral("starting") : QStringLiteral("stopping");
    // Percentages are shown only while the sequence is in its starting or stopping phase.
    auto showValue = [this, &sequence, what](int value) {
        if (sequence.phase() == SystemSequence::Starting || sequence.phase() == SystemSequence::Stopping)
            progress(what, value);
    };
    connect(&sequence, &SystemSequence::startValue, this, showValue);
    connect(&sequence, &SystemSequence::stopValue, this, showValue);
    bool ok = false;
    // ok is set before done, so after runLoop returns it holds the sequence's verdict, while the
    // exit code comes from done.
    connect(&sequence, &SystemSequence::ended, this, [this, &ok](bool good) {
        ok = good;
        done(good ? Ok : Failed);
    });

    startRefresher();
    // The sequence is queued with a zero-delay shot, so it begins once runLoop's loop is running
    // and its ended signal can reach done.
    if (start)
        QTimer::singleShot(0, &sequence, &SystemSequence::slotStartSystem);
    else
        QTimer::singleShot(0, &sequence, &SystemSequence::slotStopSystem);
    const int code = runLoop();
    // Example: a failed stop whose last text was "timeout" records the outcome "timeout" instead
    // of "failed".
    const QString outcome = ok ? (start ? QStringLiteral("started") : QStringLiteral("stopped"))
                               : (lastText.isEmpty() ? QStringLiteral("failed") : lastText);
    if (!start)
        audit(QStringLiteral("system.stop"), QString(), QString(), -1, outcome);
    say(ok ? QStringLiteral("node %1: system %2").arg(DataMng::instance()->getHostName(), outcome)
           : QStringLiteral("node %1: system %2 failed").arg(DataMng::instance()->getHostName(), start ? QStringLiteral("start") : QStringLiteral("stop")));
    if (process.state() != QProcess::NotRunning) {
        // Only after the time bound: the control program is not left behind unseen.
        complain(QStringLiteral("ending node_conductor, which still runs"));
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        // The control program gets terminate and a 10 s grace period, then kill, then up to 5 s to
        // be reaped.
        process.waitForFinished(5000);
    }
    return code;
}

int CtlCommands::app(const QString &action, const QString &tag)
{
    DataMng *data = DataMng::instance();
    const std::string host = data->getHostName().toStdString();
    int appId = -1;
    for (const nodedeck::SApp &app : data->getAllDeployedApps()) {
        // The first deployed application on this host whose tag matches gives the id.
        if (app.nodeName == host && app.tagName == tag.toStdString()) {
            appId = app.appId;
            break;
        }
    }
    if (appId < 0) {
        complain(QStringLiteral("no application %1 is deployed on this node").arg(tag));
        return Failed;
    }
    if (appId == BASE_APP_ID) {
        complain(QStringLiteral("the base application takes no command"));
        return Failed;
    }
    // The refresher starts only after the lookup; isBaseMaster needs a period's read of the
    // redundancy table.
    startRefresher();
    // Commands are offered only while this node's base application is the running master.
    if (!data->isBaseMaster()) {
        complain(QStringLiteral("the base application of this node is not the active master: no command is offered"));
        return Failed;
    }
    if (int code = lockPrecheck())
        return code;
    const QString auditAction = QStringLiteral("app.") + action;
    if (int code = authorise(auditAction, tag, QString(), -1))
        return code;
    if (int code = takeLock())
        return code;

    QProcess process;
    ControlRun run(&process, controlProgram());
    connect(&process, &QProcess::readyReadStandardOutput, &run, &ControlRun::readOutput);
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &run, &ControlRun::finished);
    QTimer checkTimer;
    checkTimer.setInterval(1000);
    // checkTimer drives AppCommands::ifStartApp once a second.
    AppCommands commands(&run, &checkTimer);
    connect(&checkTimer, &QTimer::timeout, &commands, &AppCommands::ifStartApp);
    connect(&run, &ControlRun::outputLine, this, &CtlCommands::say);
    QString lastText;
    connect(&commands, &AppCommands::logText, this, [this, &lastText](const QString &text) {
        lastText = text;
        say(text);
    });
    bool ok = false;
    connect(&commands, &AppCommands::commandEnded, this, [this, &ok](bool good) {
        ok = good;
        done(good ? Ok : Failed);
    });
    // Any action other than start or stop is handled as restart here.
    QTimer::singleShot(0, &commands, [&commands, action, tag] {
        if (action == QLatin1String("start"))
            commands.startApp(tag);
        else if (action == QLatin1String("stop"))
            commands.stopApp(tag);
        else
            commands.restartApp(tag);
    });
    const int code = runLoop();
    const QString outcome = ok ? QStringLiteral("done") : (lastText.isEmpty() ? QStringLiteral("failed") : lastText);
    // Every application command that passed authorisation is audited with its outcome, whether it
    // succeeded or failed.
    audit(auditAction, tag, QString(), -1, outcome);
    say(QStringLiteral("application %1: %2 %3").arg(tag, action, ok ? QStringLiteral("done") : QStringLiteral("failed")));
    if (process.state() != QProcess::NotRunning) {
        complain(QStringLiteral("ending node_conductor, which still runs"));
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
    return code;
}

int CtlCommands::proc(const QString &action, int appId, const QString &name)
{
    DataMng *data = DataMng::instance();
    startRefresher();
    nodedeck::SProcess found;
    if (!ProcCommands::findLocalProc(appId, name.toStdString(), found)) {
        complain(QStringLiteral("no process %1 of application %2 on this node").arg(name).arg(appId));
        return Failed;
    }
    // The base check follows the lookup, so an unknown process is reported as unknown first.
    if (appId == BASE_APP_ID || name == QLatin1String(PROC_RTDB_DAEMON)) {
        complain(QStringLiteral("the processes of the base application and %1 take no command").arg(QLatin1String(PROC_RTDB_DAEMON)));
        return Failed;
    }
    if (!data->isBaseMaster()) {
        complain(QStringLiteral("the base application of this node is not the active master: no command is offered"));
        return Failed;
    }
    if (int code = lockPrecheck())
        return code;
    const QString application = QString::fromStdString(data->getAppTagName(appId));
    // A pid goes into the audit only for a running process; otherwise it is -1.
    const qint64 pid = found.isStartup == RUN_STATE_RUNNING ? found.procId : -1;
    const QString auditAction = QStringLiteral("proc.") + action;
    if (int code = authorise(auditAction, application, name, pid))
        return code;
    if (int code = takeLock())
        return code;

    ProcCommands commands;
    QString lastText;
    connect(&commands, &ProcCommands::sigLogText, this, [this, &lastText](const QString &text) {
        lastText = text;
        say(text);
    });
    bool ok = false;
    // The timeout handler reaches commands only through this QPointer, and m_onTimeout is cleared
    // after the loop because commands lives on this stack frame.
    QPointer<ProcCommands> guard(&commands);
    m_onTimeout = [guard] {
        if (guard)
            guard->abort();
    };
    // Each ProcCommands call returns its result directly; any action other than start, stop and
    // restart is a forced stop.
    QTimer::singleShot(0, &commands, [&] {
        if (action == QLatin1String("start"))
            ok = commands.startProc(appId, name);
        else if (action == QLatin1String("stop"))
            ok = commands.stopProc(appId, name);
        else if (action == QLatin1String("restart"))
            ok = commands.reStartProc(appId, name);
        else
            ok = commands.forceStopProc(appId, name);
        done(ok ? Ok : Failed);
    });
    const int code = runLoop();
    m_onTimeout = nullptr;
    audit(auditAction, application, name, pid, ok ? QStringLiteral("done") : (lastText.isEmpty() ? QStringLiteral("failed") : lastText));
    return code;
}
