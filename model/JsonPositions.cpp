/*
 * Maps each value of a JSON text to the byte offset where it starts, keyed by its JSON Pointer
 * built from escaped object keys and array indices. The constructor makes one recursive pass and
 * also records object keys that appear twice, with the offsets of both occurrences. place() and
 * lineColumn() turn an offset into a 1-based line and column, counting UTF-8 characters; a pointer
 * that was never indexed gives 0 and 0. The scan expects well-formed text: it stops quietly at the
 * end of the text and passes over stray commas.
 */
#include "model/JsonPositions.h"

namespace {

// Deeper than the JSON reader goes: nothing beyond is indexed.
constexpr int MaxDepth = 1100;

// '~' is replaced first, so the "~1" made from '/' is not escaped again. For example, "a~/b"
// becomes "a~0/b" and then "a~0~1b".
QString escapePart(QString part)
{
    part.replace(QLatin1Char('~'), QLatin1String("~0"));
    part.replace(QLatin1Char('/'), QLatin1String("~1"));
    return part;
}

} // namespace

JsonPositions::JsonPositions(const QByteArray &text)
    : m_text(text)
{
    skipBlanks();
    // The root value is indexed under the empty pointer.
    value(QString(), 0);
}

QString JsonPositions::pointer(const QStringList &parts)
{
    QString result;
    // For example, {"buttons", "0"} gives "/buttons/0", and an empty list gives "", the root.
    for (const QString &part : parts)
        result += QLatin1Char('/') + escapePart(part);
    return result;
}

qint64 JsonPositions::offset(const QString &pointer) const
{
    return m_offsets.value(pointer, -1);
}

void JsonPositions::lineColumn(qint64 offset, int &line, int &column) const
{
    line = 1;
    column = 1;
    // An offset past the end counts up to the end of the text.
    const qint64 end = qMin<qint64>(offset, m_text.size());
    for (qint64 i = 0; i < end; ++i) {
        const char c = m_text.at(int(i));
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column; // a continuation byte of UTF-8 is no character of its own
        }
    }
}

void JsonPositions::place(const QString &pointer, int &line, int &column) const
{
    const qint64 at = offset(pointer);
    if (at < 0) {
        // 0 and 0 mean "no place".
        line = column = 0;
        return;
    }
    lineColumn(at, line, column);
}

void JsonPositions::skipBlanks()
{
    while (m_pos < m_text.size()) {
        const char c = m_text.at(m_pos);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_pos;
    }
}

// The string that starts at m_pos (at its quote), decoded; m_pos ends after it.
QString JsonPositions::string()
{
    QByteArray bytes;
    ++m_pos; // the opening quote
    while (m_pos < m_text.size()) {
        const char c = m_text.at(m_pos++);
        if (c == '"')
            break;
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (m_pos >= m_text.size())
            break;
        const char e = m_text.at(m_pos++);
        switch (e) {
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'u': {
            // Digits that do not parse as hex give unit 0.
            ushort unit = ushort(m_text.mid(m_pos, 4).toUInt(nullptr, 16));
            m_pos += 4;
            QString units = QChar(unit);
            if (QChar::isHighSurrogate(unit) && m_text.mid(m_pos, 2) == "\\u") {
                units += QChar(ushort(m_text.mid(m_pos + 2, 4).toUInt(nullptr, 16)));
                m_pos += 6;
            }
            // The units are turned back into UTF-8 bytes so that the whole string is decoded once
            // at the end.
            bytes += units.toUtf8();
            break;
        }
        default: bytes += e; break; // \" \\ \/
        }
    }
    return QString::fromUtf8(bytes);
}

void JsonPositions::value(const QString &pointer, int depth)
{
    // Past MaxDepth the position jumps to the end, so nothing more is indexed and every level of
    // recursion returns.
    if (depth > MaxDepth)
        m_pos = m_text.size(); // the rest is not indexed
    if (m_pos >= m_text.size())
        return;
    // If a pointer occurs twice, as with a duplicate key, the later offset replaces the earlier
    // one.
    m_offsets.insert(pointer, m_pos);
    const char c = m_text.at(m_pos);
    if (c == '{') {
        ++m_pos;
        // Keys are tracked per object and keep the offset of their first occurrence.
        QHash<QString, qint64> keys;
        for (;;) {
            skipBlanks();
            if (m_pos >= m_text.size() || m_text.at(m_pos) == '}') {
                // On unterminated text m_pos can move one past the end; every check uses >=, so
                // this does no harm.
                ++m_pos;
                return;
            }
            // Commas are skipped wherever they appear, so `{,"a":1,,}` is read as one member.
            if (m_text.at(m_pos) == ',') {
                ++m_pos;
                continue;
            }
            const qint64 keyOffset = m_pos;
            const QString key = string();
            const QString child = pointer + QLatin1Char('/') + escapePart(key);
            const auto seen = keys.constFind(key);
            // The entry holds the child pointer, the offset of this key and the offset of the
            // first one.
            if (seen != keys.cend())
                m_duplicates.push_back({child, keyOffset, *seen});
            else
                keys.insert(key, keyOffset);
            skipBlanks();
            // Assumed to be the colon; it is passed over without checking.
            ++m_pos; // ':'
            skipBlanks();
            value(child, depth + 1);
        }
    }
    if (c == '[') {
        ++m_pos;
        int index = 0;
        for (;;) {
            skipBlanks();
            if (m_pos >= m_text.size() || m_text.at(m_pos) == ']') {
                ++m_pos;
                return;
            }
            if (m_text.at(m_pos) == ',') {
                ++m_pos;
                continue;
            }
            // Indices count elements, not commas, so "[1,,2]" indexes "/0" and "/1".
            value(pointer + QLatin1Char('/') + QString::number(index++), depth + 1);
        }
    }
    if (c == '"') {
        string();
        return;
    }
    // A number or a literal: up to the next delimiter.
    while (m_pos < m_text.size()) {
        const char d = m_text.at(m_pos);
        // m_pos is left on the delimiter, for the enclosing loop to deal with.
        if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r')
            return;
        ++m_pos;
    }
}
