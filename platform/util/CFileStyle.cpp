/*
 * Finds a style sheet in the style folder of a resource area, after rejecting style names that
 * could leave that folder.
 */
#include "platform/util/CFileStyle.h"

#include "platform/util/CFileUtil.h"

namespace tarn_public {

std::string CFileStyle::getPathOfStyleFile(const std::string &fileName, const std::string &area,
                                           const std::string &style)
{
    // Rejects an empty name, any name containing a slash, and "..".
    if (style.empty() || style.find('/') != std::string::npos || style == "..")
        return std::string();
    // Style "dark" and "main.qss" look up style/dark/main.qss, and the empty language means no
    // localised copy is tried.
    return CFileUtil::getPathOfResFile("style/" + style + "/" + fileName, area, std::string());
}

} // namespace tarn_public
