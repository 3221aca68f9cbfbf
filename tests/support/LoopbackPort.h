#pragma once

// A TCP port on the loopback address that nobody listens on at the moment of
// asking (the kernel's choice), for test servers and for "nothing listens here".
class LoopbackPort
{
public:
    // 0 when no port could be had.
    static int unused();
};
