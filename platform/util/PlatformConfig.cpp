#include "platform/util/PlatformConfig.h"

#include "platform/util/CCommonConfigParse.h"
#include "platform/util/CFileUtil.h"

namespace tarn_public {

std::string getPlatformSetting(const std::string &key, const std::string &defaultValue)
{
    CCommonConfigParse parser;
    if (parser.load(CFileUtil::getPathOfCfgFile(PLATFORM_CONFIG_FILE, "platform")) != CCommonConfigParse::Ok)
        return defaultValue;
    std::string value;
    if (parser.getStringValue(PLATFORM_CONFIG_SECTION, key, value) != CCommonConfigParse::Ok || value.empty())
        return defaultValue;
    return value;
}

std::string getCurLanguage(const std::string &defaultLanguage)
{
    return getPlatformSetting("language", defaultLanguage);
}

} // namespace tarn_public
