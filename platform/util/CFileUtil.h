#pragma once

#include <string>

namespace tarn_public {

// File locations inside the platform home. All strings are UTF-8.
class CFileUtil
{
public:
    // Directory of the running executable.
    static std::string getCurModuleDir();

    // Full path of a program or script in the platform's program directory,
    // or "" when there is none. A Windows script name ("x.bat") is looked up
    // under this platform's script name (see scriptName). When outPath is
    // given it receives the same path.
    static std::string getPathOfBinFile(const std::string &fileName, std::string *outPath = nullptr);

    // Path of a configuration file of the given area ("platform", "product").
    // The file need not exist; callers open it and report failures.
    static std::string getPathOfCfgFile(const std::string &fileName, const std::string &area);

    // Path of a resource file of the given area, "" when it does not exist.
    // A language-specific copy under <area>/<language>/ is preferred.
    static std::string getPathOfResFile(const std::string &relName, const std::string &area,
                                        const std::string &language);

    // Suffix of executables on this platform ("" here, ".exe" on Windows).
    static const char *getProcSuffix();

    // The name under which this platform keeps a script written with its
    // Windows name: "x.bat" is "x.sh" here. Other names are unchanged.
    static std::string scriptName(const std::string &fileName);
};

} // namespace tarn_public
