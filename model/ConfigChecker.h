#pragma once

#include "model/CheckFinding.h"

#include <QByteArray>
#include <QString>

#include <vector>

class JsonPositions;
class NodeModel;
class XmlRecordScan;

// Reads what the launcher reads from a platform home (the setup file, the
// five node model files, "nodedeck.json", the platform settings, the control
// program's configuration and the users file) and lists what is wrong with
// it, as the launcher and the platform would meet it on this computer.
//
// An error is something that stops the launcher from doing its work (a file
// it cannot read, a node model in which this computer starts nothing, a
// network flag it cannot write, a users file it refuses) or that exposes the
// password hashes; a warning is an entry that the launcher leaves out or
// reads otherwise than it seems to mean. Files are never opened through a
// symbolic link; texts from the files appear escaped in the findings.
class ConfigChecker
{
public:
    // home: the platform home; hostName: this computer's node name.
    ConfigChecker(const QString &home, const QString &hostName);

    // All findings, file by file (in the order above) and, within a file, by
    // line and column (those without a place first).
    std::vector<CheckFinding> run();

    static bool hasErrors(const std::vector<CheckFinding> &findings);

private:
    enum class Read { Ok, Missing, Broken };

    Read readFile(const QString &file, qint64 maxBytes, QByteArray &content);
    bool checkXml(const QString &file, const XmlRecordScan &scan, bool dtdRefused);
    void add(const QString &file, int line, int column, CheckFinding::Severity severity, const QString &text);
    void error(const QString &file, int line, int column, const QString &text);
    void warning(const QString &file, int line, int column, const QString &text);

    void checkSetup();
    void checkModel();
    void checkDeployRecords(const NodeModel &model, const XmlRecordScan &nodes, const XmlRecordScan &deploy);
    void checkLocalApps(const NodeModel &model, const XmlRecordScan &deploy, const XmlRecordScan &processes);
    void checkLauncherJson();
    void checkButtons(const QString &file, const JsonPositions &positions, const QByteArray &content);
    void checkPlatformSettings();
    void checkConductorConfig();
    void checkUsers();

    // Whether a picture or icon that the launcher would show is there.
    bool pictureExists(const QString &path) const;
    // The program or script of the program directory that the launcher
    // would start under name ("x.bat" is "x.sh" here); empty when none.
    QString programPath(const QString &name) const;
    void checkProgram(const QString &file, int line, int column, const QString &name, const QString &what,
                      bool required);

    QString m_home;
    QString m_hostName;
    std::vector<CheckFinding> m_findings;
};
