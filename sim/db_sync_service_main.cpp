// db_sync_service: the synchronisation service of a database node of the
// simulated platform. Sends the node's keep-alive datagram once a second to
// the keep-alive port on 127.0.0.1 (see SimSyncService).
//
//   db_sync_service --node NAME [--floating]

#include "platform/rdb/CAppDbLock.h"
#include "platform/sysinfo/KeepAliveDatagram.h"
#include "sim/SimSyncLauncher.h"
#include "sim/SimSyncService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString node;
    bool floating = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--node") && i + 1 < args.size() && !args.at(i + 1).isEmpty()) {
            node = args.at(++i);
        } else if (args.at(i) == QLatin1String("--floating")) {
            floating = true;
        } else {
            node.clear();
            break;
        }
    }
    if (node.isEmpty()) {
        std::fprintf(stderr, "usage: db_sync_service --node NAME [--floating]\n");
        return 2;
    }
    // One service per node; the lock tells the control program that it runs.
    tarn_dbms::CAppDbLock lock(SimSyncLauncher::lockName(node));
    if (!lock.lock()) {
        std::fprintf(stderr, "db_sync_service: the service of %s already runs\n", qPrintable(node));
        return 1;
    }
    SimSyncService service(node, floating, tarn_public::KeepAliveDatagram::port());
    service.start();
    return app.exec();
}
