/*
 * Loads the settings file once in the constructor and answers every lookup from that parsed copy;
 * a failed load makes each lookup return its default.
 */
#include "platform/util/PlatformSettings.h"

#include "platform/util/CFileUtil.h"
#include "platform/util/PlatformConfig.h"

namespace tarn_public {

PlatformSettings::PlatformSettings()
{
    m_loaded = m_parser.load(CFileUtil::getPathOfCfgFile(PLATFORM_CONFIG_FILE, "platform")) == CCommonConfigParse::Ok;
}

std::string PlatformSettings::value(const std::string &key, const std::string &defaultValue) const
{
    std::string value;
    // An empty stored value also falls back to the default.
    if (!m_loaded || m_parser.getStringValue(PLATFORM_CONFIG_SECTION, key, value) != CCommonConfigParse::Ok
        || value.empty())
        return defaultValue;
    return value;
}

} // namespace tarn_public
