// Fuzzes the decoder of the hello that a later start sends to the primary
// instance: an input is the bytes that arrive on a new connection. What the
// decoder accepts must encode back to the very same bytes, and no announced
// length above the bound may pass.

#include "app/InstanceHello.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    // The input as a whole connection: header, then body.
    quint64 length = 0;
    if (InstanceHello::decodeHeader(input.left(InstanceHello::HeaderSize), &length)) {
        if (size < std::size_t(InstanceHello::HeaderSize) || length == 0 || length > InstanceHello::MaxBodyLength)
            __builtin_trap();
        const QByteArray body = input.mid(InstanceHello::HeaderSize, int(length));
        InstanceHello hello;
        if (quint64(body.size()) == length && InstanceHello::decodeBody(body, &hello)) {
            if (hello.encodeBody() != body || hello.encode() != input.left(InstanceHello::HeaderSize + int(length)))
                __builtin_trap();
        }
    }

    // The input as a body alone.
    InstanceHello hello;
    if (InstanceHello::decodeBody(input, &hello) && hello.encodeBody() != input)
        __builtin_trap();
    return 0;
}
