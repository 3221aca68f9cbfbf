#pragma once

#include <QString>

// One problem that the configuration checker found, printed in the style of
// a compiler: "file:line:column: severity: text". file is relative to the
// platform home; line and column count from 1 and are 0 when the problem has
// no place in the file (a missing file, a missing entry, the file's mode).
struct CheckFinding
{
    enum class Severity { Warning, Error };

    QString file;
    int line = 0;
    int column = 0;
    Severity severity = Severity::Error;
    QString text;

    QString toString() const
    {
        return QStringLiteral("%1:%2:%3: %4: %5")
            .arg(file)
            .arg(line)
            .arg(column)
            .arg(severity == Severity::Error ? QStringLiteral("error") : QStringLiteral("warning"), text);
    }
};
