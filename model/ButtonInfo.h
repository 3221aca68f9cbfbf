#pragma once

#include <QString>

namespace nodedeck {

// One tool button of the launcher's configuration file, found under the
// member name `key` (num0, num1, ...).
struct ButtonInfo
{
    QString key;
    QString zh;
    QString en;
    QString cmd;
    QString param;
    QString icon;
};

} // namespace nodedeck

using nodedeck::ButtonInfo;
