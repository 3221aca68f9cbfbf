/*
 * Escapes C0 controls, DEL, C1 controls and the Unicode line and paragraph separators as \n, \r,
 * \t or \x followed by hex, then cuts the text after maxChars UTF-16 units. The UTF-8 overload
 * decodes its input first and delegates.
 */
#include "platform/log/LogEscape.h"

namespace tarn_public {

std::string logText(const QString &text, int maxChars)
{
    QString out;
    int count = 0;
    for (const QChar c : text) {
        // "..." is added only when characters remain, so a text of exactly maxChars units comes
        // back whole.
        if (count >= maxChars) {
            out += QStringLiteral("...");
            break;
        }
        const ushort u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
        ++count;
    }
    return out.toStdString();
}

std::string logText(const std::string &utf8, int maxChars)
{
    return logText(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())), maxChars);
}

} // namespace tarn_public
