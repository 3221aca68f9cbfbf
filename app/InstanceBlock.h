#pragma once

#include <QtGlobal>

// The 24-byte shared-memory block through which launcher processes elect their
// primary instance, in native byte order:
//
//   offset  size  field
//        0     1  primary flag (0 or 1)
//        1     3  reserved, zero
//        4     4  number of secondary instances started so far
//        8     8  process id of the primary (-1 when none)
//       16     2  checksum (qChecksum, CRC-16/X-25) over bytes 0 to 15
//       18     6  reserved, never written
//
// The block is consistent when the stored checksum matches bytes 0 to 15.
// Every change rewrites the checksum, so a process that dies half-way through
// a change leaves an inconsistent block behind.
class InstanceBlock
{
public:
    static constexpr int Size = 24;
    static constexpr int ChecksumOffset = 16;

    bool primary = false;
    quint32 secondaryCount = 0;
    qint64 primaryPid = -1;

    // The fields of a block (the caller holds its lock).
    static InstanceBlock read(const void *block);
    // Writes the fields and a fresh checksum; bytes 18 to 23 stay as they are.
    void write(void *block) const;

    static quint16 checksumOf(const void *block);
    static quint16 storedChecksum(const void *block);
    static bool isConsistent(const void *block);
    // No primary, no secondary, process id -1, fresh checksum.
    static void reset(void *block);
};
