/*
 * Remembers, for each subject id, the last failure code and name and the round in which it was
 * last reported. shouldLog compares a failure against that entry, succeeded erases the entry, and
 * newRound drops entries untouched since the previous call before it advances the counter.
 */
#include "platform/log/FailureLogFilter.h"

namespace tarn_public {

bool FailureLogFilter::shouldLog(std::int64_t id, const std::string &name, int failure)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end()) {
        m_entries.emplace(id, Entry{name, failure, m_round});
        return true;
    }
    Entry &entry = it->second;
    // The round is stamped even when the line is suppressed, so a subject that keeps failing
    // survives newRound().
    entry.round = m_round;
    if (entry.failure == failure && entry.name == name)
        return false;
    entry.failure = failure;
    entry.name = name;
    return true;
}

void FailureLogFilter::succeeded(std::int64_t id)
{
    if (!m_entries.empty())
        m_entries.erase(id);
}

void FailureLogFilter::newRound()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Example: an entry stamped in round 3 survives the newRound() that ends round 3. If it is
        // not reported during round 4, the next newRound() erases it.
        if (it->second.round != m_round)
            it = m_entries.erase(it);
        else
            ++it;
    }
    ++m_round;
}

} // namespace tarn_public
