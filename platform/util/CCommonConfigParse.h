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
// Values are trimmed UTF-8 text (the text of everything inside the key's
// element). A later duplicate of a key replaces the earlier one.
//
// The file is read once by load(), with a streaming parser; lookups are
// answered from memory. A settings file is small and plain, so anything else
// is refused rather than read: a document with a document type declaration
// (it could define entities that expand without bound), a file larger than
// MaxFileBytes, nesting deeper than MaxDepth, a value longer than MaxValueChars
// characters, a symbolic link or anything but a regular file.
class CCommonConfigParse
{
public:
    enum Status { Ok = 0, FileNotFound = -1, ParseError = -2, NotLoaded = -3, KeyNotFound = -4, Refused = -5 };

    static constexpr long MaxFileBytes = 1024 * 1024;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxValueChars = 64 * 1024;

    CCommonConfigParse() = default;
    virtual ~CCommonConfigParse() = default;

    // Reads the file; a failed load leaves no values.
    int load(const std::string &filePath);
    // The same for content already in memory.
    int loadContent(const std::string &content);

    // Writes the value of key in section into value and returns Ok; for a
    // missing key or section value is cleared and KeyNotFound returned.
    int getStringValue(const std::string &section, const std::string &key, std::string &value) const;

private:
    bool m_loaded = false;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

} // namespace tarn_public
