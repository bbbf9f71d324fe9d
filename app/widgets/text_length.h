#pragma once

// Lengths in user-perceived characters (grapheme clusters): an emoji family
// or a letter with a combining accent counts once.
#include <QString>

int graphemeCount(const QString &text);

// The first `count` user-perceived characters of `text`, never cutting inside
// a surrogate pair or a cluster.
QString leftGraphemes(const QString &text, int count);
