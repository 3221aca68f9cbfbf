#pragma once

#include <string>

namespace tarn_public {

// Settings of the platform itself, in "platform.xml" of the "platform"
// configuration area, section "platform".
constexpr const char *PLATFORM_CONFIG_FILE = "platform.xml";
constexpr const char *PLATFORM_CONFIG_SECTION = "platform";

// Value of a key of the platform settings; defaultValue when the file or the
// key is missing or empty. Reads the file for this one key: several keys in a
// row are read through one PlatformSettings.
std::string getPlatformSetting(const std::string &key, const std::string &defaultValue);

// The configured user-interface language (key "language"), or defaultLanguage.
std::string getCurLanguage(const std::string &defaultLanguage);

} // namespace tarn_public
