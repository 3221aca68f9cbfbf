#pragma once

#include <string>

#include <log4cplus/logger.h>

namespace tarn_public {

// The platform's logging service. Log lines are written to a rolling file
// "<home>/log/<procName>.log". Lines logged before StartLogSystem are kept in
// memory and written to the file once it is open; after StopLogSystem
// getLogger reports the service as unavailable. Safe from several threads.
void StartLogSystem(const char *appName, const char *procName);
void StopLogSystem();

// The logger to write to. available is set to whether the service takes lines.
log4cplus::Logger &getLogger(bool &available);

// printf-style formatting into a UTF-8 string.
std::string formatLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tarn_public
