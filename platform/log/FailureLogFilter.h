#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tarn_public {

// Keeps a failure that repeats every period out of the log after its first
// line: a failure of a subject (a process id with its name) is logged when it
// first appears and again only when it changes (another error code, another
// name at that id) or after the subject worked in between.
//
// The owner calls newRound() once per period; subjects not reported during a
// whole round are forgotten, so the memory follows what is watched now.
class FailureLogFilter
{
public:
    // Whether this failure is to be logged.
    bool shouldLog(std::int64_t id, const std::string &name, int failure);
    // The subject worked: its next failure is logged.
    void succeeded(std::int64_t id);
    void newRound();

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry
    {
        std::string name;
        int failure = 0;
        unsigned round = 0;
    };
    std::unordered_map<std::int64_t, Entry> m_entries;
    unsigned m_round = 0;
};

} // namespace tarn_public
