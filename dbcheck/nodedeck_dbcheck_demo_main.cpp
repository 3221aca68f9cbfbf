// nodedeck-dbcheck-demo: opens the database check dialog on its own, as the
// workbox does, for the demo (scripts/run-demo --dbcheck) and for looking at
// the dialog without the launcher. Reads no command line.

#include "dbcheck/DbCheck.h"
#include "platform/log/LogSystem.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tarn_public::StartLogSystem("BASE", "nodedeck-dbcheck-demo");
    {
        DbCheck dlg;
        dlg.exec();
    }
    tarn_public::StopLogSystem();
    return 0;
}
