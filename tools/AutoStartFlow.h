#pragma once

#include <QString>

class QWidget;

// Applies the operator's auto-start choice, as the workbox's auto-start
// button does: reads the present state, asks with the AutoStart dialog
// (modal, parent as given) and registers or removes what changed.
class AutoStartFlow
{
public:
    // False when the dialog was cancelled: nothing ran and nothing is to be
    // sent. True when it was accepted; *logText (when given) then holds the
    // messages of what was done, for the status line's log (empty when
    // nothing changed).
    static bool run(QWidget *parent, QString *logText);
};
