#include "platform/util/CCommonConfigParse.h"

#include <QDomDocument>
#include <QFile>

namespace tarn_public {

int CCommonConfigParse::load(const std::string &filePath)
{
    m_loaded = false;
    m_sections.clear();

    QFile file(QString::fromUtf8(filePath.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return FileNotFound;

    QDomDocument doc;
    if (!doc.setContent(&file))
        return ParseError;

    for (QDomElement section = doc.documentElement().firstChildElement(); !section.isNull();
         section = section.nextSiblingElement()) {
        auto &values = m_sections[section.tagName().toStdString()];
        for (QDomElement key = section.firstChildElement(); !key.isNull(); key = key.nextSiblingElement())
            values[key.tagName().toStdString()] = key.text().trimmed().toUtf8().toStdString();
    }
    m_loaded = true;
    return Ok;
}

int CCommonConfigParse::getStringValue(const std::string &section, const std::string &key,
                                       std::string &value) const
{
    value.clear();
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
