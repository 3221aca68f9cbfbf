#pragma once

#include "model/ButtonGroup.h"
#include "model/ButtonInfo.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The launcher's own settings file "nodedeck.json": the tool buttons, the
// buttons of the first tab, the button groups of the workbox tab, the
// pictures and colours of the start/stop panel and the program icon. An empty
// text means "not configured"; each consumer then uses its built-in value.
class LauncherConfig
{
public:
    // Reads the file; true when all of it was read. Reading stops at the first
    // problem, keeping what was read before it. A parse error is written to
    // the debug output.
    bool load(const QString &path);

    QMap<QString, ButtonInfo> buttonMap;     // button key (num0, ...) -> button
    QStringList page1Keys;                   // buttons of the first tab, in order
    QMap<int, ButtonGroup> buttonGroups;     // group number -> group
    QString startImage;
    QString stopImage;
    QString startBarBorderColor;
    QString stopBarBorderColor;
    QString startBarWaterColor;
    QString stopBarWaterColor;
    QString sysIcon;
};
