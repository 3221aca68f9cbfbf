// nodedeck-mkhome: writes a demo platform home.
//
//   nodedeck-mkhome HOME [--host NAME] [--translation EN_QM] [--launcher EXE] [--language zh|en]
//                        [--sim DIR | --no-sim]
//
// The programs of the simulated platform are installed from DIR, by default
// from the folder of nodedeck-mkhome itself, where the build puts them.
//
// The demo operator "operator" gets the password in NODEDECK_DEMO_PASSWORD, or
// a random one that is printed.

#include "sim/DemoHome.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a demo platform home for nodedeck."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("home"), QStringLiteral("Directory of the platform home."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("This computer's node name."), QStringLiteral("name"));
    const QCommandLineOption translation(QStringLiteral("translation"), QStringLiteral("Compiled English translation."), QStringLiteral("file"));
    const QCommandLineOption launcher(QStringLiteral("launcher"), QStringLiteral("Launcher executable to install."), QStringLiteral("file"));
    const QCommandLineOption language(QStringLiteral("language"), QStringLiteral("User-interface language."), QStringLiteral("code"), QStringLiteral("zh"));
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("Folder of the built simulated platform (default: this program's folder)."), QStringLiteral("dir"));
    const QCommandLineOption noSim(QStringLiteral("no-sim"), QStringLiteral("Install no program of the simulated platform."));
    parser.addOptions({host, translation, launcher, language, sim, noSim});
    parser.process(app);

    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    DemoHome::Options options;
    options.root = QDir(parser.positionalArguments().constFirst()).absolutePath();
    options.hostName = parser.value(host);
    options.translationFile = parser.value(translation);
    options.launcherExecutable = parser.value(launcher);
    options.language = parser.value(language);
    if (!parser.isSet(noSim))
        options.simDirectory = parser.isSet(sim) ? QDir(parser.value(sim)).absolutePath()
                                                 : QCoreApplication::applicationDirPath();

    DemoHome home(options);
    if (!home.write()) {
        std::fprintf(stderr, "nodedeck-mkhome: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    std::printf("platform home written to %s\n", qPrintable(options.root));
    if (home.operatorPasswordGenerated())
        std::printf("demo operator: %s / %s\n", DemoHome::OperatorName, qPrintable(home.operatorPassword()));
    else
        std::printf("demo operator: %s / (password from %s)\n", DemoHome::OperatorName, DemoHome::PasswordEnvVar);
    return 0;
}
