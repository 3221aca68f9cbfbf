#pragma once

#include <QString>

#include <string>

namespace tarn_public {

// Text from a file, a table, a socket or another process made fit for a log
// line: control characters become \n, \r, \t or \xHH, and the text is cut to
// maxChars characters (marked with "...").
std::string logText(const QString &text, int maxChars = 200);
std::string logText(const std::string &utf8, int maxChars = 200);

} // namespace tarn_public
