#pragma once

#include <cstddef>
#include <string>

namespace nodedeck {
namespace os {

// Careful whole-file reads and replacements for files that other programs
// own or that an attacker may have placed: a symbolic link or a FIFO where a
// regular file is meant is refused, and a replacement never leaves a
// half-written file behind (a temporary file in the same folder, renamed
// over the old one).
class SafeFile
{
public:
    enum ReadResult { ReadOk, OpenFailed, TooLarge, ReadFailed };

    // Reads the regular file at path (not through a symbolic link, without
    // blocking on a FIFO) into data, at most maxBytes.
    static ReadResult readRegular(const std::string &path, std::size_t maxBytes, std::string &data);

    // Replaces the file at path with data: written and flushed to a new
    // temporary file beside it, then renamed over it. A new file gets mode;
    // an existing one keeps its permission bits (less write for others) and,
    // where the rights allow, its owner. False when anything failed; the old
    // file is then untouched and the temporary file removed.
    static bool replace(const std::string &path, const std::string &data, unsigned int mode);

    // Creates the missing folders of path with mode (umask not applied).
    static bool makeDirs(const std::string &path, unsigned int mode);

    // Text for a log line: control characters as \xNN, at most maxBytes
    // bytes of the original (marked with "..." when cut).
    static std::string printable(const std::string &text, std::size_t maxBytes = 512);
};

} // namespace os
} // namespace nodedeck
