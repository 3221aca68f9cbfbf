/*
 * Maps each ProcessTree::Result to the short English text used in logs; a value outside the
 * enumeration falls past the switch to "unknown".
 */
#include "platform/os/ProcessTree.h"

namespace nodedeck {

const char *ProcessTree::resultName(Result result)
{
    switch (result) {
    case Result::Ended:
        return "ended";
    case Result::NotRunning:
        return "not running";
    case Result::OtherProgram:
        return "another program";
    case Result::Protected:
        return "protected";
    case Result::Failed:
        return "failed";
    }
    return "unknown";
}

} // namespace nodedeck
