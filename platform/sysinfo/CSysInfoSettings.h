#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <string>

namespace tarn_public {

// The platform's database settings of a node: "sysinfo.xml" in the
// configuration area "platform", with the passwords in the owner-only file
// "db.credentials" beside it (format in docs/platform-home.md).
//
//   <sysinfo>
//     <node name="scada-a" mode="4" net1="10.0.0.1" net2="10.1.0.1" floating_address="1"/>
//     <database domain="1" node="scada-a" type="3" service="sysdb" port="5432"
//               user="nodedeck" credential="sysdb" first_link="1"/>
//     <database domain="1" node="scada-b" ... role="history"/>
//     <connection kind="model_read" host="10.0.0.1" type="3" service="sysdb"
//                 port="5432" user="nodedeck" credential="sysdb"/>
//     <connection kind="tsdb" .../>
//   </sysinfo>
//
// Which nodes exist, whether they are in service and their domain come from
// the node model; this file adds what the model does not say.
class CSysInfoSettings
{
public:
    struct Node
    {
        int mode = 0;
        QStringList addresses;  // network 1, network 2
        bool floatingAddress = false;   // holds the floating (virtual) database address
    };

    struct Database
    {
        int domainId = 0;
        QString nodeName;
        int dbType = 0;
        QString serviceName;
        int port = 0;
        QString userName;
        QString credential;     // name of its line in the credentials file; empty: no password
        bool firstLink = false;
        bool history = false;
    };

    struct Connection
    {
        QString host;
        int dbType = 0;
        QString serviceName;
        int port = 0;
        QString userName;
        QString credential;
    };

    static constexpr const char *FileName = "sysinfo.xml";
    static constexpr const char *CredentialsFileName = "db.credentials";
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    // Reads both files of the active platform home. False with error set when
    // the settings file is missing or malformed, or the credentials file
    // exists but is not a regular owner-only file of this user. error never
    // holds a password.
    bool load(std::string &error);
    // The same from given paths and content (tests, fuzzing).
    bool parse(const QByteArray &xml, std::string &error);
    bool parseCredentials(const QByteArray &content, std::string &error);

    // The password of a credential name; false when the file has no such line.
    bool password(const QString &credential, QString &password) const;

    QMap<QString, Node> nodes;
    QVector<Database> databases;
    // Model read (0), model write (1), history read (2).
    QMap<int, Connection> connections;
    // The time-series store: candidates in file order, the first usable one serves.
    QVector<Connection> timeSeries;

private:
    QMap<QString, QString> m_passwords;
};

} // namespace tarn_public
