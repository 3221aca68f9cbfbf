#pragma once

#include <string>

namespace tarn_public {

// Style sheets of the platform's programs, one folder per style.
class CFileStyle
{
public:
    // Path of <area>/style/<style>/<fileName> in the resources, "" when absent.
    static std::string getPathOfStyleFile(const std::string &fileName, const std::string &area,
                                          const std::string &style);
};

} // namespace tarn_public
