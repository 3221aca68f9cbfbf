#pragma once

#include <QApplication>
#include <QByteArray>

class SingleApplicationPrivate;

// The launcher's application object, which lets one launcher run per user and
// program file. The first process becomes the primary instance: it owns a
// small shared-memory block and a local server, both named after a hash of the
// program's identity. A later start finds the block, greets the primary over
// its server and ends (exit code 0) inside the constructor, and the primary
// emits instanceStarted(). With allowSecondary a later start may run on as a
// secondary instance instead.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    enum Mode {
        User = 0,              // system-wide guard (no PerUser)
        PerUser = 1,           // the user's login name is part of the name; only that user may connect
        NotifySecondary = 4,   // the primary also hears of secondary instances
        IgnoreVersion = 8,     // the application version is not part of the name
        IgnorePath = 16,       // the program file's path is not part of the name
    };
    Q_DECLARE_FLAGS(Options, Mode)

    SingleApplication(int &argc, char **argv, bool allowSecondary = false, Options options = PerUser,
                      int timeout = 1000);
    ~SingleApplication() override;

    bool isPrimaryInstance() const;
    bool isSecondaryInstance() const;
    quint32 instanceNumber() const;
    qint64 primaryProcessId() const;

    // Sends a message to the primary; false in the primary or when it was not
    // written within timeout ms.
    bool sendToPrimary(const QByteArray &message, int timeout = 100);

signals:
    void instanceStarted();
    void receivedMessage(quint32 instanceId, QByteArray message);

private:
    SingleApplicationPrivate *d = nullptr;
    friend class SingleApplicationPrivate;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SingleApplication::Options)
