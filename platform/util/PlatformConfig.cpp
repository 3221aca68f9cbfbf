/*
 * Looks up single platform settings, each call loading the settings file anew and falling back to
 * the given default.
 */
#include "platform/util/PlatformConfig.h"

#include "platform/util/PlatformSettings.h"

namespace tarn_public {

std::string getPlatformSetting(const std::string &key, const std::string &defaultValue)
{
    return PlatformSettings().value(key, defaultValue);
}

std::string getCurLanguage(const std::string &defaultLanguage)
{
    return getPlatformSetting("language", defaultLanguage);
}

} // namespace tarn_public
