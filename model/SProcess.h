#pragma once

#include <cstdint>
#include <string>

namespace nodedeck {

// One process that this node runs. The model gives the node, the application
// and the names; the run-state refresher fills the rest from the process
// table and its own measurements. Texts are UTF-8.
struct SProcess
{
    std::string nodeName;
    std::string description;
    std::string procName;
    std::string procParam;
    std::int64_t procId = -1;   // operating-system process id, -1 while not known
    int appId = -1;
    std::string appDescription;
    int isStartup = 0;
    int toQuit = 0;
    int isQuit = 0;
    float cpu = 0;
    float memory = 0;           // resident memory in MB
    int isMaster = 0;
    int isSlave = 0;
};

} // namespace nodedeck
