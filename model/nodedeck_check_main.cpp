// nodedeck-check: reads the configuration of a platform home as the launcher
// reads it and lists what is wrong, one problem a line:
//
//   file:line:column: error|warning: text
//
//   nodedeck-check [--host NAME] [HOME]
//
// HOME defaults to the active platform home (NODEDECK_HOME, else two levels
// above this program). Exit status: 0 no errors (warnings may have been
// printed), 1 errors found, 2 wrong usage.

#include "model/ConfigChecker.h"
#include "platform/log/LogText.h"
#include "platform/util/PlatformHome.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <boost/asio/ip/host_name.hpp>

#include <cstdio>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitErrors = 1;
constexpr int ExitUsage = 2;

int usage(const QCommandLineParser &parser, const QString &message)
{
    std::fprintf(stderr, "nodedeck-check: %s\n", tarn_public::logText(message).c_str());
    std::fputs(qUtf8Printable(parser.helpText()), stderr);
    return ExitUsage;
}

// This computer's node name, as the launcher finds it.
QString hostName()
{
    boost::system::error_code error;
    const std::string name = boost::asio::ip::host_name(error);
    return error ? QString() : QString::fromUtf8(name.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nodedeck-check"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks the configuration of a nodedeck platform home: the setup file, the node model, nodedeck.json,\n"
        "platform.xml, node_conductor.xml and users.json. Prints one problem a line as\n"
        "  FILE:LINE:COLUMN: error|warning: TEXT\n"
        "with FILE relative to the home and LINE:COLUMN 0:0 where the problem has no place in the file.\n"
        "Exit status: 0 no errors, 1 errors found, 2 wrong usage."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Check for the node NAME instead of this computer."),
                                        QStringLiteral("name"));
    parser.addOption(hostOption);
    parser.addPositionalArgument(QStringLiteral("home"),
                                 QStringLiteral("Platform home (default: NODEDECK_HOME, else two levels above this program)."),
                                 QStringLiteral("[HOME]"));
    if (!parser.parse(app.arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return ExitOk;
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        return usage(parser, QStringLiteral("more than one home given"));
    const QString home = args.isEmpty() ? tarn_public::PlatformHome::root() : args.first();
    if (!QFileInfo(home).isDir())
        return usage(parser, QStringLiteral("not a folder: %1").arg(home));
    const QString host = parser.isSet(hostOption) ? parser.value(hostOption) : hostName();
    if (host.isEmpty()) {
        std::fprintf(stderr, "nodedeck-check: this computer's name is unknown; give it with --host\n");
        return ExitUsage;
    }

    const std::vector<CheckFinding> findings = ConfigChecker(home, host).run();
    for (const CheckFinding &finding : findings)
        std::printf("%s\n", finding.toString().toUtf8().constData());
    std::fflush(stdout);
    return ConfigChecker::hasErrors(findings) ? ExitErrors : ExitOk;
}
