#pragma once

#include <string>

namespace tarn_public {

// Starting the platform's programs.
class CProcUtil
{
public:
    // Starts the program at path, detached, in the program's own directory.
    // params is split into arguments at blanks, honouring double quotes.
    // procName names the process in the log. With waitForExit the call
    // returns after the program ended, and true only for exit code 0; a
    // program still running after waitLimitMs is killed and counts as failed.
    // showWindow is for platforms whose programs own a console window; it
    // changes nothing here. Returns true when the program was started.
    static bool startProcess(const std::string &path, const std::string &procName,
                             const std::string &params, bool waitForExit, bool showWindow,
                             int waitLimitMs = DefaultWaitLimitMs);

    static constexpr int DefaultWaitLimitMs = 60000;
};

} // namespace tarn_public
