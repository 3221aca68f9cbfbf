#include "tools/AutoStartFlow.h"

bool AutoStartFlow::run(QWidget *parent, QString *logText)
{
    Q_UNUSED(parent)
    if (logText)
        logText->clear();
    return false;
}
