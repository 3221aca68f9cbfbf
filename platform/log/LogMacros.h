/*
 * Defines LOG_DEBUG, LOG_INFO and LOG_ERROR on top of ND_LOG_AT, which fetches the shared logger
 * and checks that it is available and enabled for the level. Only then does it format the message
 * with formatLog and pass it to forcedLog.
 */
#pragma once

// The logging macros of the launcher: printf-style, stamped with the source
// file, line and function signature. Levels: debug, info, error.

#include "platform/log/LogSystem.h"

#include <log4cplus/loglevel.h>

// Formatting happens only after the level check passes, so a disabled debug line costs nothing.
// The do/while(0) wrapper keeps the macro a single statement after an unbraced if.
#define ND_LOG_AT(level, ...)                                                                  \
    do {                                                                                       \
        bool nd_log_ok_ = false;                                                               \
        log4cplus::Logger &nd_logger_ = tarn_public::getLogger(nd_log_ok_);                    \
        if (nd_log_ok_ && nd_logger_.isEnabledFor(level))                                      \
            nd_logger_.forcedLog(level, tarn_public::formatLog(__VA_ARGS__), __FILE__, __LINE__, \
                                 __PRETTY_FUNCTION__);                                         \
    } while (0)

#define LOG_DEBUG(...) ND_LOG_AT(log4cplus::DEBUG_LOG_LEVEL, __VA_ARGS__)
#define LOG_INFO(...) ND_LOG_AT(log4cplus::INFO_LOG_LEVEL, __VA_ARGS__)
#define LOG_ERROR(...) ND_LOG_AT(log4cplus::ERROR_LOG_LEVEL, __VA_ARGS__)
