#pragma once

#include <QString>

namespace tarn_public {

// The platform home: one directory tree that holds the platform's programs,
// configuration, resources, node model, logs and run-time files.
//
//   <home>/bin/x64/              programs and scripts (the launcher included)
//   <home>/conf/<area>/          configuration, one folder per area ("platform", "product")
//   <home>/res/<area>/           resources (translations, style sheets)
//   <home>/data/sys_model_info/  the node model exported by the modelling tool
//   <home>/log/                  log files
//   <home>/run/                  run-time files (real-time database, locks)
//
// The home is the directory two levels above the running executable, unless
// the environment variable NODEDECK_HOME names another one.
class PlatformHome
{
public:
    static constexpr const char *EnvVar = "NODEDECK_HOME";

    static QString root();
    static QString binDir();
    static QString configDir(const QString &area);
    static QString resourceDir(const QString &area);
    static QString modelDir();
    static QString logDir();
    static QString runDir();

    // Directory of the running executable.
    static QString executableDir();
};

} // namespace tarn_public
