/*
 * Parses a small XML settings file into section and key maps held in memory, and answers lookups
 * from those maps. load reads the file through SecureFile, maps the read status to a Status code
 * and hands the bytes to loadContent. loadContent streams the document into a local map. Only a
 * complete parse replaces m_sections and sets m_loaded, and getStringValue refuses lookups until
 * then.
 */
#include "platform/util/CCommonConfigParse.h"

#include "platform/util/SecureFile.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace tarn_public {

int CCommonConfigParse::load(const std::string &filePath)
{
    // Cleared up front, so any failure below leaves no values from an earlier load.
    m_loaded = false;
    m_sections.clear();

    QByteArray content;
    // Each read status is mapped: a missing or unreadable file gives FileNotFound, and a file that
    // is not regular, too large or untrusted gives Refused.
    switch (SecureFile::read(QString::fromUtf8(filePath.c_str()), MaxFileBytes, content)) {
    case SecureFile::ReadStatus::Ok:
        break;
    case SecureFile::ReadStatus::Missing:
    case SecureFile::ReadStatus::Failed:
        return FileNotFound;
    case SecureFile::ReadStatus::NotRegular:
    case SecureFile::ReadStatus::TooLarge:
    case SecureFile::ReadStatus::Untrusted:
        return Refused;
    }
    return loadContent(content.toStdString());
}

int CCommonConfigParse::loadContent(const std::string &content)
{
    m_loaded = false;
    m_sections.clear();
    // Checked before the reader is built, which also keeps the int cast of the size below in
    // range.
    if (content.size() > std::size_t(MaxFileBytes))
        return Refused;

    std::map<std::string, std::map<std::string, std::string>> sections;
    // Reads the string in place without copying it, which works because content outlives reader
    // within this call.
    QXmlStreamReader reader(QByteArray::fromRawData(content.data(), int(content.size())));
    reader.setNamespaceProcessing(false);
    int depth = 0;                 // 1: the document element, 2: a section, 3: a key
    // section stays null until the first section element opens, so a key is never stored before
    // one.
    std::map<std::string, std::string> *section = nullptr;
    std::string keyName;
    QString value;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return Refused;
        case QXmlStreamReader::StartElement:
            if (++depth > MaxDepth)
                return Refused;
            if (depth == 2) {
                // A repeated section name reuses the same map, so its keys merge with the earlier
                // ones.
                section = &sections[reader.qualifiedName().toString().toStdString()];
            } else if (depth == 3) {
                keyName = reader.qualifiedName().toString().toStdString();
                // value collects all text at depth 3 and deeper, so text inside child elements of
                // a key becomes part of the key's value.
                value.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            // Stored when the key's element closes: <isMain> 1 </isMain> stores "1" after
            // trimming, and a later <isMain> overwrites it.
            if (depth == 3 && section)
                (*section)[keyName] = value.trimmed().toUtf8().toStdString();
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth >= 3) {
                // Counted in QString UTF-16 units and checked before appending, so value never
                // grows past the limit.
                if (value.size() + reader.text().size() > MaxValueChars)
                    return Refused;
                value += reader.text();
            }
            break;
        case QXmlStreamReader::EntityReference:
            // Only entities of a DTD come here, and a DTD is refused above.
            return Refused;
        default:
            break;
        }
    }
    // A truncated or malformed document ends here with ParseError, and no values are kept.
    if (reader.hasError())
        return ParseError;
    // Published only after the whole document has parsed.
    m_sections = std::move(sections);
    m_loaded = true;
    return Ok;
}

int CCommonConfigParse::getStringValue(const std::string &section, const std::string &key,
                                       std::string &value) const
{
    value.clear();
    // value was already cleared, so every result other than Ok leaves it empty.
    if (!m_loaded)
        return NotLoaded;
    const auto sec = m_sections.find(section);
    if (sec == m_sections.end())
        return KeyNotFound;
    const auto it = sec->second.find(key);
    if (it == sec->second.end())
        return KeyNotFound;
    value = it->second;
    return Ok;
}

} // namespace tarn_public
