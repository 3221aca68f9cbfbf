#pragma once

#include <QString>
#include <QStringList>

namespace nodedeck {

// One group of buttons on the workbox tab: its number k (from "group<k>"), its
// titles and the keys of its buttons in display order.
struct ButtonGroup
{
    int index = 0;
    QString zh;
    QString en;
    QStringList value;
};

} // namespace nodedeck

using nodedeck::ButtonGroup;
