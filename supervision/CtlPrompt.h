#pragma once

#include <QByteArray>
#include <QString>

// What nodedeck-ctl asks the person at the terminal: the operator's name and
// the password, the password without echo (the terminal's echo is switched
// off through termios and always switched back on). Scripts give the
// password as the first line of standard input instead. Every read is
// bounded in time and length.
class CtlPrompt
{
public:
    static constexpr int MaxLineBytes = 1024;
    static constexpr int DefaultWaitMs = 120000;

    // Whether standard input is a terminal.
    static bool inputIsTerminal();

    // Writes the prompt to standard error and reads one line from standard
    // input (a terminal), with or without echo. False on end of input, on a
    // line that is too long or when nothing came within waitMs.
    static bool ask(const QString &prompt, bool echo, QByteArray &line, int waitMs = DefaultWaitMs);

    // One line of standard input, without prompt (--password-stdin).
    static bool readLine(QByteArray &line, int waitMs = DefaultWaitMs);

    // Overwrites the bytes before the array goes.
    static void wipe(QByteArray &secret);
};
