#pragma once

#include <QString>

class QWidget;

// Asks the operator for the automatic-start settings and applies them.
class AutoStartFlow
{
public:
    // False when cancelled; true when accepted, with *logText to report (possibly empty).
    static bool run(QWidget *parent, QString *logText);
};
