#pragma once

// The network flag of the control program: the "verify_ip" entries of
// node_conductor.xml ("1" online, "0" offline).
class NetworkFlag
{
public:
    // The file may be at most this large.
    static constexpr int MaxFileBytes = 16 * 1024 * 1024;

    // Writes value into every element with key "verify_ip" among the child
    // nodes of the document's first child, when that is a "module" element
    // of the document element "root". Everything else is written back as
    // parsed, indented by 4. The file is replaced through a temporary file,
    // once for all entries, so it is never left half-written. True when the
    // file was written.
    static bool updateVerifyIp(int value);

    // Online: some network interface other than the loopback is up and
    // running with an address. No peer is contacted.
    static bool isOnline();
};
