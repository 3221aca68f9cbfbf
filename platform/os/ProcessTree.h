#pragma once

#include <cstdint>
#include <string>

namespace nodedeck {

// Ends a process of this computer together with every process it started,
// directly or through others (a force stop). The process id comes from a
// table that other programs write, so only what is plainly meant is touched:
// never pid 0 or 1, this program or one of its ancestors, and never a
// process whose program is not the one named (a pid that was freed and given
// to another program survives).
//
// Linux: the tree is found through /proc and ended with SIGKILL; each
// process is held through a pidfd while it is checked, stopped and killed, so
// that a pid freed meanwhile is never signalled. Windows: the command
// interpreter runs "TASKKILL /PID n /T /F"; the call does not wait for it.
class ProcessTree
{
public:
    enum class Result {
        Ended,        // the tree was told to end
        NotRunning,   // no live process has that id
        OtherProgram, // the id belongs to a program of another name: left alone
        Protected,    // pid <= 1, this program or one of its ancestors: left alone
        Failed        // the process runs but could not be ended; see error
    };

    // programName: the file name of the program, with the platform's
    // executable suffix ("" on Linux, ".exe" on Windows). error receives a
    // text for Failed.
    static Result forceKill(std::int64_t pid, const std::string &programName, std::string &error);

    // A short English name of a result, for logs.
    static const char *resultName(Result result);
};

} // namespace nodedeck
