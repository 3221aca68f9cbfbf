#pragma once

#include <QByteArray>
#include <QString>

// The surroundings of a fuzz target, set up once per process: the Qt
// application object, a demo platform home in a temporary directory (the
// active home), the debug output and the platform log silenced.
class FuzzHome
{
public:
    // Sets everything up on the first call; later calls return the same home.
    static FuzzHome &instance();

    QString path(const QString &relative) const;

    // Makes the home's program directory the working directory, as the
    // launcher has it, and back (libFuzzer's own paths stay as given).
    void enter() const;
    void leave() const;
    QByteArray hostName() const { return m_hostName; }

    // Writes a file of the home (relative path); "@HOST@" in the content is
    // replaced with this computer's name first.
    void writeFile(const QString &relative, const QByteArray &content) const;
    // The content the demo home gave the file.
    QByteArray demoContent(const QString &relative) const;

private:
    FuzzHome();

    QString m_root;
    QString m_binDir;
    QString m_startDir;
    QByteArray m_hostName;
};
