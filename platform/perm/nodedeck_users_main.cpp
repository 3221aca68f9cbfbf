// nodedeck-users: manages the operators of the permission dialog, their
// passwords and permissions, in the users file of the platform home.
//
//   nodedeck-users [--file PATH] add USER [--password-stdin]
//   nodedeck-users [--file PATH] passwd USER [--password-stdin]
//   nodedeck-users [--file PATH] grant USER PERMISSION
//   nodedeck-users [--file PATH] revoke USER PERMISSION
//   nodedeck-users [--file PATH] remove USER
//   nodedeck-users [--file PATH] list
//   nodedeck-users [--audit-file PATH] audit [--since TIME] [--operator NAME]
//
// Exit status: 0 done, 1 failed, 2 wrong usage.

#include "platform/log/AuditTrail.h"
#include "platform/log/LogText.h"
#include "platform/perm/UserStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;

// Longest password accepted, in bytes of UTF-8.
constexpr std::size_t MaxPasswordBytes = 1024;

// Errors go to stderr with the program's name, so stdout carries only the output of list, audit
// and --help and can be piped.
void fail(const QString &message)
{
    std::fprintf(stderr, "nodedeck-users: %s\n", qUtf8Printable(message));
}

// A password read into a fixed buffer that is wiped when done.
class PasswordBuffer
{
public:
    // Wipes all MaxPasswordBytes + 1 bytes, not just m_len, so the 1024 bytes kept from a line
    // that was too long are cleared as well.
    ~PasswordBuffer() { sodium_memzero(m_buf, sizeof m_buf); }

    // Reads one line from the stream; the line end is dropped. False at end of
    // input before any character, or when the line is too long.
    bool readLine(std::FILE *in, bool &tooLong)
    {
        tooLong = false;
        std::size_t n = 0;
        int c;
        bool any = false;
        // Characters past the limit are still read up to the newline, so the next readLine starts
        // on a fresh line instead of the tail of this one.
        while ((c = std::fgetc(in)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            if (n >= MaxPasswordBytes) {
                tooLong = true;
                continue; // drain the rest of the line
            }
            m_buf[n++] = char(c);
        }
        // Drops the CR of a CRLF line end. The CR counts toward the limit: a 1024-byte password
        // followed by "\r\n" reaches n = 1024 before the '\r' arrives and is refused as too long.
        if (n > 0 && m_buf[n - 1] == '\r')
            --n;
        // A line that is too long leaves length 0, so toString() and equals() never see its first
        // 1024 bytes.
        m_len = tooLong ? 0 : n;
        // An empty line ("\n" alone) returns true with length 0; only end of input before any
        // character, or a line that is too long, returns false.
        return any && !tooLong;
    }

    // The returned QString lives outside the wiped buffer; main clears it with wipe() once the
    // store has used it.
    QString toString() const { return QString::fromUtf8(m_buf, int(m_len)); }
    bool equals(const PasswordBuffer &other) const
    {
        // Lengths are compared first, then sodium_memcmp compares the m_len bytes in constant
        // time.
        return m_len == other.m_len && sodium_memcmp(m_buf, other.m_buf, m_len) == 0;
    }
    bool isEmpty() const { return m_len == 0; }

private:
    char m_buf[MaxPasswordBytes + 1] = {};
    std::size_t m_len = 0;
};

// Reads a line from the terminal on stdin without echoing it.
bool readHidden(const char *prompt, PasswordBuffer &buffer, bool &tooLong)
{
    // The prompt goes to stderr, like every message, so stdout stays free for command output.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios old{};
    // When stdin is not a terminal, tcgetattr fails and the line is read with the terminal
    // settings untouched.
    const bool isTerm = tcgetattr(STDIN_FILENO, &old) == 0;
    if (isTerm) {
        termios silent = old;
        // ECHO off hides the typed characters; ECHONL still echoes the newline, so the next prompt
        // starts on a line of its own.
        silent.c_lflag &= ~tcflag_t(ECHO);
        silent.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed before the prompt appeared.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    const bool ok = buffer.readLine(stdin, tooLong);
    // The old settings are restored whether or not the read succeeded, so a failed entry never
    // leaves the terminal without echo.
    if (isTerm)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    return ok;
}

// The new password: one line of stdin with --password-stdin, else asked twice
// on the terminal. Empty on failure (reported).
bool readNewPassword(bool fromStdin, QString &password)
{
    PasswordBuffer first;
    bool tooLong = false;
    // With --password-stdin the line is read once with no confirmation, so a pipe can supply it.
    if (fromStdin) {
        if (!first.readLine(stdin, tooLong)) {
            fail(tooLong ? QStringLiteral("password too long") : QStringLiteral("no password on standard input"));
            return false;
        }
    } else {
        // Prompting twice with hidden input needs a terminal; any other input must be chosen
        // explicitly with --password-stdin.
        if (!isatty(STDIN_FILENO)) {
            fail(QStringLiteral("standard input is not a terminal; use --password-stdin"));
            return false;
        }
        PasswordBuffer second;
        if (!readHidden("New password: ", first, tooLong)) {
            fail(tooLong ? QStringLiteral("password too long") : QStringLiteral("no password entered"));
            return false;
        }
        // A failed second read (end of input, too long) is reported as a mismatch too.
        if (!readHidden("Repeat password: ", second, tooLong) || !first.equals(second)) {
            fail(QStringLiteral("the passwords do not match"));
            return false;
        }
    }
    // Checked after both paths because readLine accepts an empty line.
    if (first.isEmpty()) {
        fail(QStringLiteral("the password is empty"));
        return false;
    }
    password = first.toString();
    return true;
}

void wipe(QString &s)
{
    // Zeroes the UTF-16 storage, two bytes per QChar, before clearing the string.
    if (!s.isEmpty())
        sodium_memzero(s.data(), size_t(s.size()) * sizeof(QChar));
    s.clear();
}

// A value of the audit trail fit for one line of a terminal: control
// characters and backslashes escaped, "-" for an empty one.
std::string shown(const QString &value)
{
    // The "-" keeps every field a non-empty token, so each printed line has the same layout.
    return value.isEmpty() ? std::string("-") : tarn_public::logText(value);
}

// A time given on the command line: ISO 8601, a date alone meaning its
// start; UTC unless a zone is given.
QDateTime parseTime(const QString &text)
{
    // A text that is not a full date-time is retried as a date alone, which becomes midnight of
    // that day in UTC.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            time = QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    // A time with no zone parses as local time; it is relabelled UTC without shifting, so
    // "2026-01-31T08:00:00" means 08:00 UTC.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time;
}

// Lists the audit trail's records, oldest first, one line each.
int listAudit(const QString &file, const QString &since, const QString &operatorName)
{
    // Without --since, from stays invalid and the time filter below is skipped.
    QDateTime from;
    if (!since.isEmpty()) {
        from = parseTime(since);
        if (!from.isValid()) {
            fail(QStringLiteral("--since takes an ISO 8601 time, as 2026-01-31T08:00:00Z or 2026-01-31"));
            // A bad --since exits with the usage status but without printing the help text.
            return ExitUsage;
        }
    }
    const tarn_public::AuditTrail trail(file);
    QVector<tarn_public::AuditRecord> records;
    int skipped = 0;
    QString error;
    // Damaged lines do not fail the read; they are counted in skipped and reported after the
    // listing.
    if (!trail.readAll(records, &skipped, &error)) {
        // The error text is escaped by logText before it reaches the terminal.
        fail(QString::fromStdString(tarn_public::logText(error)));
        return ExitError;
    }
    for (const tarn_public::AuditRecord &r : records) {
        if (from.isValid() && r.when < from)
            continue;
        if (!operatorName.isEmpty() && r.operatorName != operatorName)
            continue;
        // One line per record; a negative pid prints "-", and " detail=" is added only when there
        // is a detail.
        std::printf("%s %s %s operator=%s permission=%s node=%s application=%s process=%s pid=%s outcome=%s%s%s\n",
                    qUtf8Printable(r.when.toString(Qt::ISODateWithMs)), shown(r.source).c_str(),
                    shown(r.action).c_str(), shown(r.operatorName).c_str(), shown(r.permission).c_str(),
                    shown(r.node).c_str(), shown(r.application).c_str(), shown(r.process).c_str(),
                    r.pid >= 0 ? QByteArray::number(r.pid).constData() : "-", shown(r.outcome).c_str(),
                    r.detail.isEmpty() ? "" : " detail=", r.detail.isEmpty() ? "" : shown(r.detail).c_str());
    }
    // Skipped lines are reported on stderr, yet the exit status stays 0 because the records that
    // could be read were listed.
    if (skipped > 0)
        fail(QStringLiteral("%1 damaged line(s) of the audit trail skipped").arg(skipped));
    return ExitOk;
}

// Prints the optional message, then the full help, both on stderr; always returns ExitUsage.
int usage(const QCommandLineParser &parser, const QString &message = QString())
{
    if (!message.isEmpty())
        fail(message);
    std::fputs(qUtf8Printable(parser.helpText()), stderr);
    return ExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nodedeck-users"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Manages the operators of nodedeck's permission dialog.\n\n"
        "Commands:\n"
        "  add USER               add a user (asks for the password)\n"
        "  passwd USER            set a user's password\n"
        "  grant USER PERMISSION  give a user a permission\n"
        "  revoke USER PERMISSION take a permission away\n"
        "  remove USER            remove a user\n"
        "  list                   list the users and their permissions\n"
        "  audit                  list the operators' audit trail"));
    // Options may follow the command, as in "add alice --password-stdin".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("Users file to work on (default: that of the platform home)."),
                                        QStringLiteral("path"));
    const QCommandLineOption stdinOption(QStringLiteral("password-stdin"),
                                         QStringLiteral("Read the password from one line of standard input."));
    const QCommandLineOption auditFileOption(
        QStringLiteral("audit-file"), QStringLiteral("Audit trail to read (default: that of the platform home)."),
        QStringLiteral("path"));
    const QCommandLineOption sinceOption(QStringLiteral("since"),
                                         QStringLiteral("audit: only records from this time on (ISO 8601, UTC)."),
                                         QStringLiteral("time"));
    const QCommandLineOption operatorOption(QStringLiteral("operator"),
                                            QStringLiteral("audit: only records of this operator."),
                                            QStringLiteral("name"));
    parser.addOptions({fileOption, stdinOption, auditFileOption, sinceOption, operatorOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("add, passwd, grant, revoke, remove, list or audit"));

    if (!parser.parse(app.arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return ExitOk;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usage(parser, QStringLiteral("no command given"));
    const QString command = args.first();
    const bool auditOptions = parser.isSet(auditFileOption) || parser.isSet(sinceOption) || parser.isSet(operatorOption);
    // audit is dispatched before libsodium is initialised and before the users file is loaded, so
    // it never touches the store.
    if (command == QLatin1String("audit")) {
        if (args.size() != 1)
            return usage(parser, QStringLiteral("\"audit\" takes no argument"));
        if (parser.isSet(fileOption) || parser.isSet(stdinOption))
            return usage(parser, QStringLiteral("--file and --password-stdin do not go with audit"));
        return listAudit(parser.value(auditFileOption), parser.value(sinceOption), parser.value(operatorOption));
    }
    if (auditOptions)
        return usage(parser, QStringLiteral("--audit-file, --since and --operator go only with audit"));
    // Each command name with the number of arguments that must follow it.
    static const struct { const char *name; int argCount; } commands[] = {
        {"add", 1}, {"passwd", 1}, {"grant", 2}, {"revoke", 2}, {"remove", 1}, {"list", 0},
    };
    int expected = -1;
    for (const auto &c : commands) {
        if (command == QLatin1String(c.name))
            expected = c.argCount;
    }
    if (expected < 0)
        return usage(parser, QStringLiteral("unknown command \"%1\"").arg(command));
    // For example "grant alice" gives args.size() = 2, so 1 argument against the 2 expected, and
    // usage is printed.
    if (args.size() - 1 != expected)
        return usage(parser, QStringLiteral("\"%1\" takes %2 argument(s)").arg(command).arg(expected));
    const bool takesPassword = command == QLatin1String("add") || command == QLatin1String("passwd");
    if (parser.isSet(stdinOption) && !takesPassword)
        return usage(parser, QStringLiteral("--password-stdin goes only with add and passwd"));

    // UserStore's constructor and its hashing use libsodium, so it is initialised before the store
    // is made.
    if (sodium_init() < 0) {
        fail(QStringLiteral("cannot initialise libsodium"));
        return ExitError;
    }

    UserStore store(parser.value(fileOption));
    // A missing file is accepted only for add, whose save() creates it; every other command needs
    // an existing users file.
    const UserStore::LoadResult loaded = store.load();
    if (loaded == UserStore::LoadResult::Failed
        || (loaded == UserStore::LoadResult::Missing && command != QLatin1String("add"))) {
        fail(store.errorString());
        return ExitError;
    }

    // Empty for list, the one command with no user argument.
    const QString user = args.value(1);
    // list only reads; it returns before the save below.
    if (command == QLatin1String("list")) {
        for (const QString &name : store.users()) {
            QString line = name + QLatin1Char(':');
            for (const QString &perm : store.permissions(name))
                line += QLatin1Char(' ') + perm;
            if (store.needsNewPassword(name))
                line += QStringLiteral(" (password hash refused: set it again with passwd)");
            std::printf("%s\n", qUtf8Printable(line));
        }
        return ExitOk;
    }

    bool ok = false;
    if (takesPassword) {
        // These checks run before the password is asked for, so nobody types a password for a
        // command that cannot succeed.
        if (command == QLatin1String("add") && store.hasUser(user)) {
            fail(QStringLiteral("user \"%1\" already exists").arg(user));
            return ExitError;
        }
        if (command == QLatin1String("add") && !UserStore::isValidUserName(user)) {
            fail(QStringLiteral("invalid user name \"%1\"").arg(user));
            return ExitError;
        }
        if (command == QLatin1String("passwd") && !store.hasUser(user)) {
            fail(QStringLiteral("no user \"%1\"").arg(user));
            return ExitError;
        }
        QString password;
        if (!readNewPassword(parser.isSet(stdinOption), password))
            return ExitError;
        ok = command == QLatin1String("add") ? store.addUser(user, password) : store.setPassword(user, password);
        // The plain password is cleared as soon as the store has hashed it, whether or not that
        // succeeded.
        wipe(password);
    } else if (command == QLatin1String("grant")) {
        ok = store.grant(user, args.value(2));
    } else if (command == QLatin1String("revoke")) {
        ok = store.revoke(user, args.value(2));
    } else if (command == QLatin1String("remove")) {
        ok = store.removeUser(user);
    }
    // Each changing command is saved at once; a refused change skips the save, and either failure
    // is reported through errorString().
    if (!ok || !store.save()) {
        fail(store.errorString());
        return ExitError;
    }
    return ExitOk;
}
