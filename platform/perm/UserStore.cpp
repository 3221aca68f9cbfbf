/*
 * Keeps the users file, which maps each user name to an Argon2id password hash and a set of
 * permissions. load reads the file through SecureFile, which refuses a file that others can write,
 * then parses it. m_loaded is set only when every entry is well formed, and verify answers
 * StoreUnavailable until then. The editing methods change only the in-memory map; save writes the
 * map back through a temporary file with owner-only permissions. A hash whose parameters fall
 * outside the accepted range still loads but is marked refused. verify treats such users like
 * unknown ones, checking against a decoy hash so both take the time of a real check.
 */
#include "platform/perm/UserStore.h"

#include "platform/util/CFileUtil.h"
#include "platform/util/SecureFile.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <sodium.h>

#include <algorithm>

namespace {

// The only "version" that parse accepts, and the one save writes.
constexpr int FileVersion = 1;
// Counted in UTF-16 units, since it is compared with QString::size().
constexpr int MaxUserNameLength = 64;
constexpr int MaxPermissionLength = 128;

// A UTF-8 copy of a password that is wiped when it goes out of scope.
class PasswordBytes
{
public:
    // Only this UTF-8 copy is wiped. The QString it comes from is left to its owner.
    explicit PasswordBytes(const QString &password)
        : m_bytes(password.toUtf8())
    {
    }
    ~PasswordBytes()
    {
        // The bytes are zeroed before the QByteArray frees them.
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

// sodium_base64_ENCODED_LEN counts a terminating NUL, and truncating at the first NUL drops it.
// For example, 16 salt bytes give 22 characters and 32 digest bytes give 43.
QByteArray base64(const unsigned char *bytes, std::size_t size)
{
    const int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    QByteArray out(int(sodium_base64_ENCODED_LEN(size, variant)), '\0');
    sodium_bin2base64(out.data(), std::size_t(out.size()), bytes, size, variant);
    out.truncate(int(qstrlen(out.constData())));
    return out;
}

// A hash verified against when the user is unknown, so that an unknown user
// costs as much time as a wrong password: a random salt and digest under the
// parameters that new passwords get. No password hashes to it, and making it
// costs no hashing, so it is ready before the first try.
const QByteArray &decoyHash()
{
    // The lambda runs once, on the first call. C++ makes this static initialisation thread-safe.
    static const QByteArray hash = [] {
        // If libsodium cannot start, the decoy is empty and verifyHash returns false without
        // hashing.
        if (sodium_init() < 0)
            return QByteArray();
        unsigned char salt[crypto_pwhash_SALTBYTES];
        unsigned char digest[32];
        randombytes_buf(salt, sizeof salt);
        randombytes_buf(digest, sizeof digest);
        // m= is given in KiB, hence the division by 1024. p=1 matches what isAcceptableHash
        // requires, so the decoy has the form of crypto_pwhash_str output and costs full Argon2id
        // work to verify.
        return QByteArray("$argon2id$v=19$m=") + QByteArray::number(qulonglong(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024))
            + ",t=" + QByteArray::number(qulonglong(crypto_pwhash_OPSLIMIT_INTERACTIVE)) + ",p=1$"
            + base64(salt, sizeof salt) + '$' + base64(digest, sizeof digest);
    }();
    return hash;
}

bool verifyHash(const QByteArray &hash, const PasswordBytes &password)
{
    if (hash.isEmpty())
        return false;
    // crypto_pwhash_str_verify returns 0 only on a match.
    return crypto_pwhash_str_verify(hash.constData(), password.data(), password.size()) == 0;
}

} // namespace

UserStore::UserStore(const QString &filePath)
    : m_filePath(filePath.isEmpty() ? defaultFilePath() : filePath)
{
    // sodium_init returns 1 when already initialised, which also counts as ready.
    m_sodiumReady = sodium_init() >= 0;
    if (!m_sodiumReady)
        LOG_ERROR("UserStore: libsodium 初始化失败");
    // Builds the decoy now so that the first verify does not pay for making it.
    prepareDecoy();
}

void UserStore::prepareDecoy()
{
    decoyHash();
}

bool UserStore::isAcceptableHash(const QByteArray &hash)
{
    // Accepts only argon2id version 19 and captures m, t and p. At least 11 base64 characters of
    // salt and 22 of digest are required.
    static const QRegularExpression form(QStringLiteral(
        "^\\$argon2id\\$v=19\\$m=([0-9]{1,10}),t=([0-9]{1,10}),p=([0-9]{1,3})\\$[A-Za-z0-9+/]{11,}\\$[A-Za-z0-9+/]{22,}$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(hash));
    if (!match.hasMatch())
        return false;
    // m is in KiB; ten digits times 1024 still fits in 64 bits. For example, m=65536,t=2,p=1 gives
    // 67108864 bytes and two passes, the interactive limits, so it is accepted. t=1 is refused,
    // and so is anything above the moderate limits, which bounds the cost of one verify.
    const qulonglong memoryBytes = match.captured(1).toULongLong() * 1024;
    const qulonglong passes = match.captured(2).toULongLong();
    return memoryBytes >= crypto_pwhash_MEMLIMIT_INTERACTIVE && memoryBytes <= crypto_pwhash_MEMLIMIT_MODERATE
        && passes >= crypto_pwhash_OPSLIMIT_INTERACTIVE && passes <= crypto_pwhash_OPSLIMIT_MODERATE
        && match.captured(3) == QLatin1String("1");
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
    // trimmed() != user refuses leading or trailing whitespace, so " bob" is invalid.
    if (user.isEmpty() || user.size() > MaxUserNameLength || user.trimmed() != user)
        return false;
    return std::none_of(user.begin(), user.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

bool UserStore::isValidPermission(const QString &permission)
{
    // Only ASCII letters, digits, '_', '.' and '-' are allowed. "node.start" passes; "node start"
    // does not.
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
    // Reset first, so a failed load leaves an empty store rather than the previous users.
    m_users.clear();
    m_loaded = false;
    m_error.clear();

    QByteArray content;
    QString why;
    switch (tarn_public::SecureFile::read(m_filePath, MaxFileBytes, content, &why,
                                          tarn_public::SecureFile::Trust::OwnerOnlyWrite)) {
    case tarn_public::SecureFile::ReadStatus::Ok:
        break;
    // A missing file is reported but not logged, leaving the decision to the caller.
    case tarn_public::SecureFile::ReadStatus::Missing:
        m_error = QStringLiteral("no users file at %1").arg(m_filePath);
        return LoadResult::Missing;
    case tarn_public::SecureFile::ReadStatus::Untrusted:
    case tarn_public::SecureFile::ReadStatus::NotRegular:
        m_error = QStringLiteral("users file %1 refused: %2").arg(m_filePath, why);
        LOG_ERROR("UserStore::load(): 用户文件不可信,拒绝使用:[%s]", tarn_public::logText(m_error).c_str());
        return LoadResult::Failed;
    case tarn_public::SecureFile::ReadStatus::TooLarge:
    case tarn_public::SecureFile::ReadStatus::Failed:
        m_error = QStringLiteral("cannot read %1: %2").arg(m_filePath, why);
        LOG_ERROR("UserStore::load(): 文件打开失败:[%s]", tarn_public::logText(m_error).c_str());
        return LoadResult::Failed;
    }
    if (!parse(content)) {
        // parse may have inserted earlier entries before it failed. They are dropped so that no
        // partial set of users remains.
        m_users.clear();
        // Puts the file path in front of the message that parse set.
        m_error = QStringLiteral("%1: %2").arg(m_filePath, m_error);
        LOG_ERROR("UserStore::load(): 用户文件格式错误:[%s]", tarn_public::logText(m_error).c_str());
        return LoadResult::Failed;
    }
    // Refused hashes are only logged; the load still succeeds, and verify handles those users.
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        if (it->hashRefused)
            LOG_ERROR("UserStore::load(): 用户[%s]的密码散列参数不符合要求,须用nodedeck-users passwd重设密码",
                      tarn_public::logText(it.key()).c_str());
    }
    m_loaded = true;
    return LoadResult::Loaded;
}

// Rejects the whole file at the first malformed entry and leaves the reason in m_error.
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
    // toInt(-1) turns a missing or non-integer version into -1, which never matches.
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
        // A non-object value gives an empty object here, so the lookups below are harmless. The
        // isObject check still rejects it.
        const QJsonObject entry = it.value().toObject();
        const QJsonValue hash = entry.value(QLatin1String("hash"));
        const QJsonValue perms = entry.value(QLatin1String("permissions"));
        if (!isValidUserName(name) || !it.value().isObject() || !hash.isString() || !perms.isArray()) {
            m_error = QStringLiteral("malformed entry for user \"%1\"").arg(name);
            return false;
        }
        User user;
        user.hash = hash.toString().toUtf8();
        // crypto_pwhash_STRBYTES includes the terminator, so a stored hash must be strictly
        // shorter to pass.
        if (user.hash.isEmpty() || user.hash.size() >= int(crypto_pwhash_STRBYTES)) {
            m_error = QStringLiteral("malformed password hash for user \"%1\"").arg(name);
            return false;
        }
        user.hashRefused = !isAcceptableHash(user.hash);
        for (const QJsonValue &p : perms.toArray()) {
            if (!p.isString() || !isValidPermission(p.toString())) {
                m_error = QStringLiteral("malformed permission for user \"%1\"").arg(name);
                return false;
            }
            // The set collapses a permission listed twice.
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
        // Sorted so that repeated saves of the same data write the same file.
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

    // A link at the name would have the new file written wherever it points.
    if (tarn_public::SecureFile::isOtherThanRegularFile(m_filePath)) {
        m_error = QStringLiteral("%1 is a symbolic link or not a regular file; not written through").arg(m_filePath);
        LOG_ERROR("UserStore::save(): 不是普通文件,拒绝写入:[%s]", tarn_public::logText(m_filePath).c_str());
        return false;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves the old
    // file in place.
    QSaveFile file(m_filePath);
    // The temporary file is made owner-only before anything is written to it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly)
        || file.write(content) != content.size() || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_filePath, file.errorString());
        file.cancelWriting();
        LOG_ERROR("UserStore::save(): 文件写入失败,路径:[%s]", tarn_public::logText(m_filePath).c_str());
        return false;
    }
    // Owner-only permissions are applied again on the final name, after the rename.
    QFile::setPermissions(m_filePath, ownerOnly);
    // The map now matches the file, so verify may use it.
    m_loaded = true;
    return true;
}

// New hashes use the interactive parameters, which lie inside the range isAcceptableHash accepts,
// so a fresh hash is never refused.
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
    // crypto_pwhash_str_alg writes a NUL-terminated string, and QByteArray(out) copies it up to
    // that NUL.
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
    // Hashing comes before insertion, so a failed hash adds no entry.
    if (!hashPassword(password, entry.hash))
        return false;
    m_users.insert(user, entry);
    return true;
}

// The returned pointer points into m_users and is valid only until the map changes.
UserStore::User *UserStore::findUser(const QString &user)
{
    m_error.clear();
    const auto it = m_users.find(user);
    if (it == m_users.end()) {
        m_error = QStringLiteral("no user \"%1\"").arg(user);
        return nullptr;
    }
    return &*it;
}

bool UserStore::setPassword(const QString &user, const QString &password)
{
    User *entry = findUser(user);
    // The new hash goes to a local first, so a failed hash keeps the old one.
    QByteArray hash;
    if (!entry || !hashPassword(password, hash))
        return false;
    entry->hash = hash;
    // A freshly made hash is in range, so the user may log in again.
    entry->hashRefused = false;
    return true;
}

bool UserStore::removeUser(const QString &user)
{
    if (!findUser(user))
        return false;
    m_users.remove(user);
    return true;
}

bool UserStore::grant(const QString &user, const QString &permission)
{
    User *entry = findUser(user);
    if (!entry)
        return false;
    if (!isValidPermission(permission)) {
        m_error = QStringLiteral("invalid permission \"%1\"").arg(permission);
        return false;
    }
    entry->permissions.insert(permission);
    return true;
}

bool UserStore::revoke(const QString &user, const QString &permission)
{
    User *entry = findUser(user);
    if (!entry)
        return false;
    // Succeeds even if the user never held the permission.
    entry->permissions.remove(permission);
    return true;
}

bool UserStore::needsNewPassword(const QString &user) const
{
    const auto it = m_users.constFind(user);
    return it != m_users.cend() && it->hashRefused;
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

// The name and password are checked before the permission, so NoPermission is returned only for
// the right password.
UserStore::VerifyResult UserStore::verify(const QString &user, const QString &password,
                                          const QString &permission) const
{
    if (!m_loaded || !m_sodiumReady)
        return VerifyResult::StoreUnavailable;

    // The password bytes are made before the lookup, so the unknown-user path and the known-user
    // path both pay for the conversion.
    const PasswordBytes bytes(password);
    const auto it = m_users.constFind(user);
    // A refused hash is never verified; the decoy takes its place, so the user is refused.
    if (it == m_users.cend() || it->hashRefused) {
        // The result is ignored; only the time this check takes matters.
        verifyHash(decoyHash(), bytes);
        return VerifyResult::BadCredentials;
    }
    // An empty password is refused without hashing.
    if (password.isEmpty() || !verifyHash(it->hash, bytes))
        return VerifyResult::BadCredentials;
    if (!it->permissions.contains(permission))
        return VerifyResult::NoPermission;
    return VerifyResult::Granted;
}
