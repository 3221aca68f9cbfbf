#pragma once

#include <string>

namespace nodedeck {

// One application deployed on one node. The model gives the node, the id and
// the texts; the run-state refresher fills the state fields from the
// redundancy table. Texts are UTF-8.
struct SApp
{
    std::string nodeName;
    int appId = 0;
    std::string tagName;
    std::string description;
    int isActive = 0;
    int isMaster = 0;
    int isSlave = 0;
};

} // namespace nodedeck
