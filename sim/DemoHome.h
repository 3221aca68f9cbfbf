#pragma once

#include <QString>
#include <QStringList>

// Writes a complete platform home for the demo and for tests: configuration,
// style sheet, translation, node model and the folders the platform uses; and,
// given the folder of the built simulated platform, its programs: the control
// program, the process program under the name of every process of the model,
// the stand-in tools and the stand-in scripts of the launcher's buttons and
// of the operator interface.
class DemoHome
{
public:
    struct Options
    {
        QString root;                 // home directory to write (created when missing)
        QString hostName;             // this computer; empty: the operating system's host name
        QString translationFile;      // compiled English translation to install; empty: none
        QString launcherExecutable;   // launcher to install into the program directory; empty: none
        // Folder of the built programs of the simulated platform (node_conductor,
        // sim_process, topology_designer, deck_boot_agent) to install into the
        // program directory; empty: none.
        QString simDirectory;
        QString language = QStringLiteral("zh");
        // Password of the demo operator "operator"; empty: the variable
        // NODEDECK_DEMO_PASSWORD, else a random one (see operatorPassword()).
        QString operatorPassword;
    };

    static constexpr const char *OperatorName = "operator";
    static constexpr const char *PasswordEnvVar = "NODEDECK_DEMO_PASSWORD";

    explicit DemoHome(const Options &options);

    // Writes every file; false with errorString() set when a file cannot be written.
    bool write();
    QString errorString() const;

    QString binDir() const;

    // The demo operator's password written by write().
    QString operatorPassword() const;
    // Whether that password was made up here (neither given nor from the environment).
    bool operatorPasswordGenerated() const;

private:
    bool writeTemplate(const QString &resourceName, const QString &target);
    bool writeText(const QString &target, const QByteArray &content);
    bool copyFile(const QString &source, const QString &target, bool executable);
    bool writeUsers();
    bool installSimPlatform();
    bool installProgram(const QString &program, const QString &installedName);
    QStringList modelProcessNames() const;
    QStringList standInScriptNames() const;

    Options m_options;
    QString m_error;
    bool m_passwordGenerated = false;
};
