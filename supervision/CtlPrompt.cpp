/*
 * Reads one line of standard input under a time bound and a length bound, with the terminal's echo
 * optionally switched off, and overwrites secret bytes afterwards. For a hidden read, ask() writes
 * the prompt to standard error and holds an EchoOff guard around readLine(). The guard restores
 * the terminal when the read returns, whichever way it returns.
 */
#include "supervision/CtlPrompt.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Restores the terminal's settings however the read ends.
class EchoOff
{
public:
    explicit EchoOff(int fd)
        : m_fd(fd)
    {
        // If the settings cannot be read, the guard stays inactive and the read runs with echo
        // unchanged.
        if (::tcgetattr(fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after a hidden entry.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH discards input typed before the switch, so keys pressed early are not read as
        // the password.
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    termios m_saved {};
    bool m_active = false;
};

} // namespace

bool CtlPrompt::inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool CtlPrompt::readLine(QByteArray &line, int waitMs)
{
    line.clear();
    QElapsedTimer timer;
    timer.start();
    // One byte at a time: nothing after the line is taken from the input.
    for (;;) {
        // The deadline covers the whole line, not each byte. With waitMs 120000 and 30000 ms
        // already spent, the next poll waits at most 90000 ms.
        const qint64 left = waitMs - timer.elapsed();
        if (left <= 0)
            return false;
        pollfd fd {STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // End of input with bytes pending still counts as a line. End of input on an empty line
        // gives false.
        if (got <= 0)
            return !line.isEmpty(); // a last line without its end
        if (c == '\n')
            break;
        // A 1025th byte fails the read, and the 1024 bytes already held are wiped, since the line
        // may be a password.
        if (line.size() >= MaxLineBytes) {
            wipe(line);
            return false;
        }
        line.append(c);
    }
    // A CRLF line end loses its carriage return.
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

bool CtlPrompt::ask(const QString &prompt, bool echo, QByteArray &line, int waitMs)
{
    const QByteArray text = prompt.toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
    if (echo)
        return readLine(line, waitMs);
    EchoOff off(STDIN_FILENO);
    return readLine(line, waitMs);
}

void CtlPrompt::wipe(QByteArray &secret)
{
    // The writes go through a volatile pointer so that they are not left out as unused, even
    // though the array is cleared right after.
    volatile char *bytes = secret.data();
    for (int i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}
