#pragma once

// Texts from outside the launcher (run-state tables, files, other processes,
// what an operator typed) are passed through logText before they reach the
// log, as the argument of a %s:
//
//   LOG_ERROR("获取cpu失败!name:[%s]", tarn_public::logText(procName).c_str());
//
// so that one such text can neither start a line of its own nor fill the log.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

namespace tarn_public {

// Longest logged value, in characters; a longer one is cut and marked.
constexpr std::size_t LogTextMaxChars = 256;

// The text as UTF-8 with every control character, line or paragraph
// separator, direction override, invalid UTF-8 byte and backslash written as
// an escape (\n, \r, \t, \\, \xHH, \uHHHH), at most LogTextMaxChars
// characters of it, then "…[N bytes]" (N the length of the whole text) when
// it was longer.
std::string logText(const std::string &text);
std::string logText(const char *text);
std::string logText(const QString &text);
std::string logText(const QByteArray &text);

// What the logging service does to every message: the control characters
// and separators as above, backslashes left alone, cut after maxChars
// characters.
std::string escapeLogLine(const std::string &line, std::size_t maxChars);

} // namespace tarn_public
