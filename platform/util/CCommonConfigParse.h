#pragma once

#include <map>
#include <string>

namespace tarn_public {

// Reader of the platform's XML configuration files. The document element
// holds one element per section; each section holds one element per key,
// whose text is the value:
//
//   <config>
//     <setup_config>
//       <software_version>3.2.1</software_version>
//       <isMain>1</isMain>
//     </setup_config>
//   </config>
//
// Values are trimmed UTF-8 text. A later duplicate of a key replaces the earlier one.
class CCommonConfigParse
{
public:
    enum Status { Ok = 0, FileNotFound = -1, ParseError = -2, NotLoaded = -3, KeyNotFound = -4 };

    CCommonConfigParse() = default;
    virtual ~CCommonConfigParse() = default;

    // Reads the file; a failed load leaves no values.
    int load(const std::string &filePath);

    // Writes the value of key in section into value and returns Ok; for a
    // missing key or section value is cleared and KeyNotFound returned.
    int getStringValue(const std::string &section, const std::string &key, std::string &value) const;

private:
    bool m_loaded = false;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

} // namespace tarn_public
