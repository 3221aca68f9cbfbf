// A stand-in for a program of the platform that the launcher only starts
// (topology_designer, deck_boot_agent): it notes in <home>/log/<name>.log
// that it ran, with its arguments, and ends.

#include "platform/log/LogMacros.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray name = QFileInfo(QFile::decodeName(argv[0])).fileName().toUtf8();
    tarn_public::StartLogSystem(name.constData(), name.constData());
    const QByteArray args = app.arguments().mid(1).join(QLatin1Char(' ')).toUtf8();
    LOG_INFO("%s 已运行, 参数:[%s]", name.constData(), args.constData());
    tarn_public::StopLogSystem();
    return 0;
}
