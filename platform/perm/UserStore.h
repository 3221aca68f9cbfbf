#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The operators of this node, their permissions and password hashes, kept in
// one JSON file of the platform configuration ("users.json" in the area
// "platform"). Passwords are stored only as argon2id hashes (libsodium's
// crypto_pwhash_str); the file is written atomically and readable by its
// owner only.
//
// The file decides who may stop the platform, so it is used only when it is a
// regular file (not a symbolic link) owned by the user this program runs as
// and writable by nobody else; otherwise load() fails with a log line that
// says why, and save() does not write through a symbolic link. A hash whose
// parameters are not those of an interactive login (argon2id, limits between
// libsodium's INTERACTIVE and MODERATE, one lane) is not verified against:
// that user cannot log in until his password is set again (needsNewPassword).
//
//   {
//     "version": 1,
//     "users": {
//       "operator": {
//         "hash": "$argon2id$v=19$m=65536,t=2,p=1$...",
//         "permissions": ["FUNC_NOM_RPT_EDIT", "FUNC_NOM_SYSTEM_EXIT"]
//       }
//     }
//   }
class UserStore
{
public:
    enum class LoadResult { Loaded, Missing, Failed };
    enum class VerifyResult { Granted, BadCredentials, NoPermission, StoreUnavailable };

    // filePath empty: the users file of the active platform home.
    explicit UserStore(const QString &filePath = QString());

    static QString defaultFilePath();
    QString filePath() const;

    // Reads the file. Missing: no file there (the store is empty and usable
    // for adding users). Failed: unreadable, untrusted or malformed (errorString()).
    LoadResult load();
    // Writes the file atomically with owner-only permissions.
    bool save();
    QString errorString() const;

    // Changes in memory; save() writes them. False with errorString() set
    // when the name, password or permission is not acceptable or the user
    // does (add) or does not (the others) exist.
    bool addUser(const QString &user, const QString &password);
    bool setPassword(const QString &user, const QString &password);
    bool removeUser(const QString &user);
    bool grant(const QString &user, const QString &permission);
    bool revoke(const QString &user, const QString &permission);

    bool hasUser(const QString &user) const;
    QStringList users() const;                          // sorted
    QStringList permissions(const QString &user) const; // sorted
    // Whether the user's stored hash is refused (see above) until setPassword.
    bool needsNewPassword(const QString &user) const;

    // Whether the password is the user's and the user holds the permission.
    // StoreUnavailable unless load() returned Loaded. An unknown user and a
    // wrong password give the same result in about the same time.
    VerifyResult verify(const QString &user, const QString &password, const QString &permission) const;

    static bool isValidUserName(const QString &user);
    static bool isValidPermission(const QString &permission);
    // Whether a stored hash has the parameters of an interactive login.
    static bool isAcceptableHash(const QByteArray &hash);
    // Prepares what verify() needs for an unknown user; done by the
    // constructor, so that the first try costs what every later one does.
    static void prepareDecoy();

    // Largest users file read.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

private:
    struct User
    {
        QByteArray hash;
        QSet<QString> permissions;
        bool hashRefused = false;
    };

    // The user's entry, or null with errorString() set.
    User *findUser(const QString &user);

    bool hashPassword(const QString &password, QByteArray &hash);
    bool parse(const QByteArray &content);

    QString m_filePath;
    QMap<QString, User> m_users;
    bool m_loaded = false;
    bool m_sodiumReady = false;
    QString m_error;
};
