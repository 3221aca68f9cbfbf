#pragma once

#include "platform/util/CCommonConfigParse.h"

#include <string>

namespace tarn_public {

// The platform settings file (see PlatformConfig.h) read once, for a batch of
// lookups: construct, ask for every key, let it go.
class PlatformSettings
{
public:
    PlatformSettings();

    // Value of a key; defaultValue when the file or the key is missing or empty.
    std::string value(const std::string &key, const std::string &defaultValue) const;

private:
    CCommonConfigParse m_parser;
    bool m_loaded = false;
};

} // namespace tarn_public
