// nodedeck-ctl: the launcher's view of this node and its commands on the
// command line, for nodes reached over a remote shell. Runs without a
// display: a QCoreApplication, no widget is ever made.

#include "model/DataMng.h"
#include "platform/log/AuditTrail.h"
#include "model/SharedConstants.h"
#include "platform/log/LogSystem.h"
#include "supervision/CtlCommands.h"
#include "supervision/CtlStatus.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

// The top-level help, printed to standard output on request and to standard error after a usage
// problem; each command has its own text below.
const char *const MainHelp =
    "Usage: nodedeck-ctl COMMAND [OPTION...]\n"
    "\n"
    "The launcher's view and commands for this node, on the command line.\n"
    "\n"
    "Commands:\n"
    "  status [--json] [--all-nodes] [--cpu-interval MS]\n"
    "                       applications and processes with state, role, pid, CPU, memory\n"
    "  start                start the platform on this node\n"
    "  stop                 stop the platform on this node\n"
    "  app start|stop|restart TAG\n"
    "                       command one application of this node\n"
    "  proc start|stop|restart|kill APP_ID NAME\n"
    "                       command one process of this node\n"
    "\n"
    "Options of the commands that change the system:\n"
    "  --operator NAME      the operator (asked on the terminal otherwise)\n"
    "  --password-stdin     read the password from the first line of standard input\n"
    "  --timeout SECONDS    give up after this long (default 900)\n"
    "\n"
    "nodedeck-ctl COMMAND --help tells more. Exit codes: 0 done (status: every process\n"
    "runs), 1 failed, 2 usage, 3 some process does not run, 4 run-state tables\n"
    "unreadable, 5 permission refused, 6 another command holds the node's command lock.\n";

const char *const StatusHelp =
    "Usage: nodedeck-ctl status [--json] [--all-nodes] [--cpu-interval MS]\n"
    "\n"
    "Shows whether the platform runs on this node and this node's applications and\n"
    "processes: state, role, pid, CPU share and resident memory.\n"
    "  --json               one JSON document (fields in docs/nodedeck-ctl.md)\n"
    "  --all-nodes          also the applications and processes of the other used nodes\n"
    "  --cpu-interval MS    measure the CPU share over MS milliseconds, as the pages\n"
    "                       do over 1000 (default: not measured, answers at once)\n"
    "Exit codes: 0 every process of this node runs, 3 some does not, 4 the platform\n"
    "runs here but its run-state tables cannot be read.\n";

const char *const StartHelp =
    "Usage: nodedeck-ctl start [--timeout SECONDS]\n"
    "\n"
    "Starts the platform on this node through node_conductor, as the launcher's\n"
    "start button does. Shows the share of this node's processes started: a\n"
    "progress line on a terminal, plain lines otherwise. Exit code 0 when\n"
    "node_conductor ended with 0 or 1, 1 otherwise, 6 when another command runs.\n";

const char *const StopHelp =
    "Usage: nodedeck-ctl stop [--operator NAME] [--password-stdin] [--timeout SECONDS]\n"
    "\n"
    "Stops the platform on this node through node_conductor (\"-s\"). Asks for the\n"
    "operator and password (permission FUNC_NOM_SYSTEM_EXIT) and writes the audit\n"
    "trail. Exit code 0 when node_conductor ended with 0 or 1, 1 otherwise,\n"
    "5 permission refused, 6 another command runs.\n";

const char *const AppHelp =
    "Usage: nodedeck-ctl app start|stop|restart TAG [--operator NAME] [--password-stdin]\n"
    "\n"
    "Starts, stops or restarts one application of this node (its tag name, as in\n"
    "status) through node_conductor (\"-a TAG\", \"-s -a TAG\"; a restart starts only\n"
    "after its stop ended with 0). Offered, as on the application page, only while\n"
    "this node's base application is the active master, and never for the base\n"
    "application. Asks for the operator and password (permission\n"
    "FUNC_NOM_SYSTEM_EXIT) and writes the audit trail. Exit code 0 when\n"
    "node_conductor ended with 0, 1 otherwise, 5 permission refused, 6 another\n"
    "command runs.\n";

const char *const ProcHelp =
    "Usage: nodedeck-ctl proc start|stop|restart|kill APP_ID NAME [--operator NAME]\n"
    "                     [--password-stdin]\n"
    "\n"
    "Commands one process of this node, as the process page does: start runs its\n"
    "program, stop asks it to quit through the process table and waits for it,\n"
    "restart does both, kill marks it stopped and ends it with everything it\n"
    "started. Asks for the operator and password (permission FUNC_NOM_SYSTEM_EXIT)\n"
    "and writes the audit trail. Exit code 0 when done, 1 otherwise, 5 permission\n"
    "refused, 6 another command runs.\n";

// Writes the text as UTF-8 bytes unchanged and adds no newline, so every text carries its own.
void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// Reports the problem and then the help on standard error, and hands back the usage exit code for
// the caller to return.
int usage(const QString &problem, const char *help)
{
    print(stderr, QStringLiteral("nodedeck-ctl: %1\n\n").arg(problem));
    print(stderr, QString::fromUtf8(help));
    return CtlCommands::Usage;
}

// Searches all of the command's arguments, so "proc stop 1 x --help" prints help and runs nothing.
bool wantsHelp(const QStringList &args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// Takes the options of the commands that change the system out of args.
bool takeOptions(QStringList &args, CtlCommands::Options &options, QString &problem)
{
    // Positional arguments are kept in order and replace args only at the end; on a failing option
    // args is left unchanged.
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Reads the option's value from the next argument and moves i past it; after the last
        // argument it sets the problem instead.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                problem = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            out = args.at(++i);
            return true;
        };
        QString text;
        // A repeated option keeps its last value.
        if (arg == QLatin1String("--operator")) {
            if (!value(options.operatorName))
                return false;
        } else if (arg == QLatin1String("--password-stdin")) {
            options.passwordStdin = true;
        } else if (arg == QLatin1String("--timeout")) {
            if (!value(text))
                return false;
            bool ok = false;
            options.timeoutSec = text.toInt(&ok);
            // Accepts 1 to 86400 seconds: 0, -5, 90000 and text that is not a whole number are
            // refused.
            if (!ok || options.timeoutSec <= 0 || options.timeoutSec > 86400) {
                problem = QStringLiteral("--timeout takes a number of seconds (1 to 86400)");
                return false;
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            problem = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            rest << arg;
        }
    }
    args = rest;
    return true;
}

int status(QStringList args)
{
    if (wantsHelp(args)) {
        print(stdout, QString::fromUtf8(StatusHelp));
        return 0;
    }
    bool json = false;
    bool allNodes = false;
    int cpuInterval = 0;
    // A loop of its own: status takes none of the change options, so --operator here is an unknown
    // argument.
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--json")) {
            json = true;
        } else if (arg == QLatin1String("--all-nodes")) {
            allNodes = true;
        } else if (arg == QLatin1String("--cpu-interval") && i + 1 < args.size()) {
            bool ok = false;
            cpuInterval = args.at(++i).toInt(&ok);
            // 0 leaves the CPU share unmeasured; up to 60000 milliseconds is accepted.
            if (!ok || cpuInterval < 0 || cpuInterval > 60000)
                return usage(QStringLiteral("--cpu-interval takes milliseconds (0 to 60000)"), StatusHelp);
        } else {
            return usage(QStringLiteral("unknown argument %1").arg(arg), StatusHelp);
        }
    }
    CtlStatus status;
    // The exit code comes from what read found, not from the printing.
    status.read(cpuInterval);
    print(stdout, json ? QString::fromUtf8(status.json(allNodes)) : status.text(allNodes));
    return status.exitCode();
}

int command(const QString &name, QStringList args)
{
    // Any name other than start, stop and app means proc here, since main has already refused
    // every other command.
    const char *help = name == QLatin1String("start") ? StartHelp
        : name == QLatin1String("stop")                ? StopHelp
        : name == QLatin1String("app")                 ? AppHelp
                                                       : ProcHelp;
    if (wantsHelp(args)) {
        print(stdout, QString::fromUtf8(help));
        return 0;
    }
    CtlCommands::Options options;
    QString problem;
    if (!takeOptions(args, options, problem))
        return usage(problem, help);
    // The progress line is used only when standard output is a terminal; piped output gets plain
    // lines.
    options.progressLine = ::isatty(STDOUT_FILENO) == 1;

    if (name == QLatin1String("start") || name == QLatin1String("stop")) {
        if (!args.isEmpty())
            return usage(QStringLiteral("%1 takes no argument").arg(name), help);
    } else if (name == QLatin1String("app")) {
        // app wants exactly the action and one tag name.
        if (args.size() != 2 || !QStringList{"start", "stop", "restart"}.contains(args.at(0)))
            return usage(QStringLiteral("app takes start|stop|restart and a tag name"), help);
    } else {
        bool ok = false;
        if (args.size() != 3 || !QStringList{"start", "stop", "restart", "kill"}.contains(args.at(0)))
            return usage(QStringLiteral("proc takes start|stop|restart|kill, an application id and a name"), help);
        // The id is checked here and converted again when the command runs, so a non-numeric id
        // never reaches the commands.
        args.at(1).toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("not an application id: %1").arg(args.at(1)), help);
    }

    // The log system starts only after every check passed, so a usage error writes no log.
    tarn_public::StartLogSystem(APP_BASE, "nodedeck-ctl");
    int code = CtlCommands::Failed;
    {
        CtlCommands commands(options);
        if (name == QLatin1String("start"))
            code = commands.systemStart();
        else if (name == QLatin1String("stop"))
            code = commands.systemStop();
        else if (name == QLatin1String("app"))
            code = commands.app(args.at(0), args.at(1));
        else
            code = commands.proc(args.at(0), args.at(1).toInt(), args.at(2));
    }
    tarn_public::StopLogSystem();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // A core application only: nothing here needs or opens a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nodedeck-ctl"));
    // The program name is dropped; the first remaining word is the command.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage(QStringLiteral("no command"), MainHelp);
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        print(stdout, QString::fromUtf8(MainHelp));
        return 0;
    }
    static const QStringList commands{"status", "start", "stop", "app", "proc"};
    if (!commands.contains(name))
        return usage(QStringLiteral("unknown command %1").arg(name), MainHelp);

    // This tool keeps the audit trail itself, with its operator and source.
    tarn_public::AuditTrail::setLauncherRecords(false);
    int code = 0;
    // The data store is created before any command runs and released after it returns; the usage
    // and help returns above leave before it exists.
    DataMng::instance();
    if (name == QLatin1String("status"))
        code = status(args);
    else
        code = command(name, args);
    DataMng::release();
    return code;
}
