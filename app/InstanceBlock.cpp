/*
 * Copies the election fields into and out of the raw 24-byte block with memcpy at fixed offsets,
 * so no alignment is assumed. write zeroes reserved bytes 1 to 3 and then stores a checksum over
 * bytes 0 to 15, which isConsistent compares with a freshly computed one.
 */
#include "app/InstanceBlock.h"

#include <QByteArray>

#include <cstring>

InstanceBlock InstanceBlock::read(const void *block)
{
    const auto *bytes = static_cast<const unsigned char *>(block);
    InstanceBlock result;
    result.primary = bytes[0] != 0;
    // read takes the fields as stored, even from an inconsistent block.
    std::memcpy(&result.secondaryCount, bytes + 4, sizeof result.secondaryCount);
    std::memcpy(&result.primaryPid, bytes + 8, sizeof result.primaryPid);
    return result;
}

void InstanceBlock::write(void *block) const
{
    auto *bytes = static_cast<unsigned char *>(block);
    bytes[0] = primary ? 1 : 0;
    bytes[1] = bytes[2] = bytes[3] = 0;
    std::memcpy(bytes + 4, &secondaryCount, sizeof secondaryCount);
    std::memcpy(bytes + 8, &primaryPid, sizeof primaryPid);
    // The checksum is computed only after all 16 bytes are in place, so it covers the new fields.
    const quint16 sum = checksumOf(block);
    std::memcpy(bytes + ChecksumOffset, &sum, sizeof sum);
}

quint16 InstanceBlock::checksumOf(const void *block)
{
    return qChecksum(static_cast<const char *>(block), ChecksumOffset);
}

quint16 InstanceBlock::storedChecksum(const void *block)
{
    quint16 sum = 0;
    std::memcpy(&sum, static_cast<const unsigned char *>(block) + ChecksumOffset, sizeof sum);
    return sum;
}

bool InstanceBlock::isConsistent(const void *block)
{
    return storedChecksum(block) == checksumOf(block);
}

void InstanceBlock::reset(void *block)
{
    // A default block: primary false, count 0, process id -1.
    InstanceBlock().write(block);
}
