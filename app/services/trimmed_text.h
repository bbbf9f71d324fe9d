#pragma once

#include <QString>

// The text without surrounding white space: Unicode white space and the byte
// order mark, which QString::trimmed() keeps. Every form field is read
// through this one routine, so that all tools agree on what a blank is.
QString trimmedText(const QString &text);
