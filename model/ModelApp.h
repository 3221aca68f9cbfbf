#pragma once

#include <string>

namespace nodedeck {

// One application of the node model. The default record (id -1, empty texts)
// stands for an application the model does not know.
struct ModelApp
{
    int appId = -1;
    std::string tagName;
    std::string description;
};

} // namespace nodedeck

using nodedeck::ModelApp;
