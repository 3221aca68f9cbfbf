#include "platform/perm/UserStore.h"

#include "platform/util/CFileUtil.h"
#include "platform/log/LogMacros.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sodium.h>

#include <algorithm>

namespace {

constexpr int FileVersion = 1;
constexpr int MaxUserNameLength = 64;
constexpr int MaxPermissionLength = 128;

// A UTF-8 copy of a password that is wiped when it goes out of scope.
class PasswordBytes
{
public:
    explicit PasswordBytes(const QString &password)
        : m_bytes(password.toUtf8())
    {
    }
    ~PasswordBytes()
    {
        if (!m_bytes.isEmpty())
            sodium_memzero(m_bytes.data(), size_t(m_bytes.size()));
    }
    PasswordBytes(const PasswordBytes &) = delete;
    PasswordBytes &operator=(const PasswordBytes &) = delete;

    const char *data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

// A hash of a random password, verified against when the user is unknown so
// that an unknown user costs as much time as a wrong password.
const QByteArray &decoyHash()
{
    static const QByteArray hash = [] {
        unsigned char secret[16];
        randombytes_buf(secret, sizeof secret);
        char out[crypto_pwhash_STRBYTES];
        QByteArray result;
        if (crypto_pwhash_str_alg(out, reinterpret_cast<const char *>(secret), sizeof secret,
                                  crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                  crypto_pwhash_ALG_ARGON2ID13)
            == 0)
            result = QByteArray(out);
        sodium_memzero(secret, sizeof secret);
        return result;
    }();
    return hash;
}

bool verifyHash(const QByteArray &hash, const PasswordBytes &password)
{
    if (hash.isEmpty())
        return false;
    return crypto_pwhash_str_verify(hash.constData(), password.data(), password.size()) == 0;
}

} // namespace

UserStore::UserStore(const QString &filePath)
    : m_filePath(filePath.isEmpty() ? defaultFilePath() : filePath)
{
    m_sodiumReady = sodium_init() >= 0;
    if (!m_sodiumReady)
        LOG_ERROR("UserStore: libsodium 初始化失败");
}

QString UserStore::defaultFilePath()
{
    return QString::fromStdString(tarn_public::CFileUtil::getPathOfCfgFile("users.json", "platform"));
}

QString UserStore::filePath() const
{
    return m_filePath;
}

QString UserStore::errorString() const
{
    return m_error;
}

bool UserStore::isValidUserName(const QString &user)
{
    if (user.isEmpty() || user.size() > MaxUserNameLength || user.trimmed() != user)
        return false;
    return std::none_of(user.begin(), user.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

bool UserStore::isValidPermission(const QString &permission)
{
    if (permission.isEmpty() || permission.size() > MaxPermissionLength)
        return false;
    return std::all_of(permission.begin(), permission.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('.')
            || c == QLatin1Char('-');
    });
}

UserStore::LoadResult UserStore::load()
{
    m_users.clear();
    m_loaded = false;
    m_error.clear();

    QFile file(m_filePath);
    if (!file.exists()) {
        m_error = QStringLiteral("no users file at %1").arg(m_filePath);
        return LoadResult::Missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString());
        LOG_ERROR("UserStore::load(): 文件打开失败,路径:[%s]", qUtf8Printable(m_filePath));
        return LoadResult::Failed;
    }
    if (!parse(file.readAll())) {
        m_users.clear();
        m_error = QStringLiteral("%1: %2").arg(m_filePath, m_error);
        LOG_ERROR("UserStore::load(): 用户文件格式错误:[%s]", qUtf8Printable(m_error));
        return LoadResult::Failed;
    }
    m_loaded = true;
    return LoadResult::Loaded;
}

bool UserStore::parse(const QByteArray &content)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("not valid JSON (%1 at offset %2)")
                      .arg(parseError.errorString())
                      .arg(parseError.offset);
        return false;
    }
    if (!doc.isObject()) {
        m_error = QStringLiteral("the document is not an object");
        return false;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("version")).toInt(-1) != FileVersion) {
        m_error = QStringLiteral("unsupported or missing \"version\"");
        return false;
    }
    const QJsonValue usersValue = root.value(QLatin1String("users"));
    if (!usersValue.isObject()) {
        m_error = QStringLiteral("\"users\" is missing or not an object");
        return false;
    }
    const QJsonObject users = usersValue.toObject();
    for (auto it = users.begin(); it != users.end(); ++it) {
        const QString name = it.key();
        const QJsonObject entry = it.value().toObject();
        const QJsonValue hash = entry.value(QLatin1String("hash"));
        const QJsonValue perms = entry.value(QLatin1String("permissions"));
        if (!isValidUserName(name) || !it.value().isObject() || !hash.isString() || !perms.isArray()) {
            m_error = QStringLiteral("malformed entry for user \"%1\"").arg(name);
            return false;
        }
        User user;
        user.hash = hash.toString().toUtf8();
        if (user.hash.isEmpty() || user.hash.size() >= int(crypto_pwhash_STRBYTES)) {
            m_error = QStringLiteral("malformed password hash for user \"%1\"").arg(name);
            return false;
        }
        for (const QJsonValue &p : perms.toArray()) {
            if (!p.isString() || !isValidPermission(p.toString())) {
                m_error = QStringLiteral("malformed permission for user \"%1\"").arg(name);
                return false;
            }
            user.permissions.insert(p.toString());
        }
        m_users.insert(name, user);
    }
    return true;
}

bool UserStore::save()
{
    m_error.clear();
    QJsonObject users;
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        QStringList perms(it->permissions.begin(), it->permissions.end());
        perms.sort();
        QJsonObject entry;
        entry.insert(QStringLiteral("hash"), QString::fromUtf8(it->hash));
        entry.insert(QStringLiteral("permissions"), QJsonArray::fromStringList(perms));
        users.insert(it.key(), entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), FileVersion);
    root.insert(QStringLiteral("users"), users);
    const QByteArray content = QJsonDocument(root).toJson(QJsonDocument::Indented);

    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(m_filePath);
    // The temporary file is made owner-only before anything is written to it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly)
        || file.write(content) != content.size() || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_filePath, file.errorString());
        file.cancelWriting();
        LOG_ERROR("UserStore::save(): 文件写入失败,路径:[%s]", qUtf8Printable(m_filePath));
        return false;
    }
    QFile::setPermissions(m_filePath, ownerOnly);
    m_loaded = true;
    return true;
}

bool UserStore::hashPassword(const QString &password, QByteArray &hash)
{
    if (!m_sodiumReady) {
        m_error = QStringLiteral("the password library is not available");
        return false;
    }
    if (password.isEmpty()) {
        m_error = QStringLiteral("the password is empty");
        return false;
    }
    const PasswordBytes bytes(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, bytes.data(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        m_error = QStringLiteral("cannot hash the password (out of memory)");
        return false;
    }
    hash = QByteArray(out);
    return true;
}

bool UserStore::addUser(const QString &user, const QString &password)
{
    m_error.clear();
    if (!isValidUserName(user)) {
        m_error = QStringLiteral("invalid user name \"%1\"").arg(user);
        return false;
    }
    if (m_users.contains(user)) {
        m_error = QStringLiteral("user \"%1\" already exists").arg(user);
        return false;
    }
    User entry;
    if (!hashPassword(password, entry.hash))
        return false;
    m_users.insert(user, entry);
    return true;
}

bool UserStore::setPassword(const QString &user, const QString &password)
{
    m_error.clear();
    auto it = m_users.find(user);
    if (it == m_users.end()) {
        m_error = QStringLiteral("no user \"%1\"").arg(user);
        return false;
    }
    QByteArray hash;
    if (!hashPassword(password, hash))
        return false;
    it->hash = hash;
    return true;
}

bool UserStore::removeUser(const QString &user)
{
    m_error.clear();
    if (m_users.remove(user) == 0) {
        m_error = QStringLiteral("no user \"%1\"").arg(user);
        return false;
    }
    return true;
}

bool UserStore::grant(const QString &user, const QString &permission)
{
    m_error.clear();
    auto it = m_users.find(user);
    if (it == m_users.end()) {
        m_error = QStringLiteral("no user \"%1\"").arg(user);
        return false;
    }
    if (!isValidPermission(permission)) {
        m_error = QStringLiteral("invalid permission \"%1\"").arg(permission);
        return false;
    }
    it->permissions.insert(permission);
    return true;
}

bool UserStore::revoke(const QString &user, const QString &permission)
{
    m_error.clear();
    auto it = m_users.find(user);
    if (it == m_users.end()) {
        m_error = QStringLiteral("no user \"%1\"").arg(user);
        return false;
    }
    it->permissions.remove(permission);
    return true;
}

bool UserStore::hasUser(const QString &user) const
{
    return m_users.contains(user);
}

QStringList UserStore::users() const
{
    return m_users.keys(); // QMap keeps them sorted
}

QStringList UserStore::permissions(const QString &user) const
{
    const auto it = m_users.constFind(user);
    if (it == m_users.cend())
        return QStringList();
    QStringList perms(it->permissions.begin(), it->permissions.end());
    perms.sort();
    return perms;
}

UserStore::VerifyResult UserStore::verify(const QString &user, const QString &password,
                                          const QString &permission) const
{
    if (!m_loaded || !m_sodiumReady)
        return VerifyResult::StoreUnavailable;

    const PasswordBytes bytes(password);
    const auto it = m_users.constFind(user);
    if (it == m_users.cend()) {
        verifyHash(decoyHash(), bytes);
        return VerifyResult::BadCredentials;
    }
    if (password.isEmpty() || !verifyHash(it->hash, bytes))
        return VerifyResult::BadCredentials;
    if (!it->permissions.contains(permission))
        return VerifyResult::NoPermission;
    return VerifyResult::Granted;
}
