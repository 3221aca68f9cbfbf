#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TestHome;

// The database side of a test home: the node model's nodes and locations,
// the database settings (sysinfo.xml) with their owner-only credentials
// file, and platform.xml with the keep-alive port.
class DbCheckHome
{
public:
    // A node of the model (IS_USED from enabled, location 1 = domain 1) with
    // its settings: mode and network addresses.
    void node(const QString &name, int mode, const QStringList &addresses, bool enabled = true,
              bool floatingAddress = false);
    // A database of domain 1.
    void database(const QString &nodeName, int type, const QString &service, int port, const QString &user,
                  const QString &credential, bool firstLink = false);
    // A connection of a kind: "model_read", "model_write", "history_read" or "tsdb".
    void connection(const QString &kind, const QString &host, int type, const QString &service, int port,
                    const QString &user, const QString &credential);
    void credential(const QString &name, const QString &password);

    // Writes everything into the home; this computer is always a used node of domain 1.
    bool write(const TestHome &home, quint16 keepAlivePort) const;

private:
    QByteArray m_nodes;
    QByteArray m_settings;
    QByteArray m_credentials;
};
