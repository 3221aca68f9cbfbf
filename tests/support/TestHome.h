#pragma once

#include "sim/DemoHome.h"

#include <QString>
#include <QTemporaryDir>

// A platform home in a temporary directory for one test: written by the demo
// home generator, made the active home (NODEDECK_HOME, and its own launcher
// socket name in NODEDECK_LAUNCHER_SOCKET) and, with enter(), the
// working directory the launcher would have (<home>/bin/x64). The programs of
// the simulated platform are installed when the build has made them
// ($NODEDECK_TEST_BINARY_DIR/sim). Automatic start stays inside the home:
// its systemd root is <home>/os-root (platform.xml) and XDG_CONFIG_DIRS is
// <home>/xdg while the home lives.
class TestHome
{
public:
    explicit TestHome(const QString &hostName = QString());
    ~TestHome();

    bool isValid() const { return m_valid; }
    QString root() const;
    QString path(const QString &relative) const;

    // Password of the demo operator "operator" (permissions FUNC_NOM_SYSTEM_EXIT
    // and FUNC_NOM_RPT_EDIT) in the home's users file.
    QString operatorPassword() const { return m_operatorPassword; }

    // Makes <home>/bin/x64 the working directory (restored by the destructor).
    void enter();

    // Replaces a file of the home (relative path) with the given content.
    bool writeFile(const QString &relative, const QByteArray &content) const;
    bool removeFile(const QString &relative) const;

    // Replaces one node model file (data/sys_model_info/<fileName>) with a
    // document whose document element is named after the file and holds the
    // given records.
    bool writeModel(const QString &fileName, const QByteArray &records) const;

private:
    QTemporaryDir m_dir;
    QString m_previousCwd;
    QByteArray m_previousHome;
    QByteArray m_previousXdg;
    bool m_hadXdg = false;
    QString m_operatorPassword;
    bool m_hadHome = false;
    QByteArray m_previousLauncherSocket;
    bool m_hadLauncherSocket = false;
    bool m_valid = false;
};
