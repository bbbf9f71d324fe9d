/*
 * Moves two indexes inward past blanks; in a text of blanks alone they meet and the result is
 * empty.
 */
#include "app/services/trimmed_text.h"

namespace {

bool isBlank(QChar c) { return c.isSpace() || c.unicode() == 0xfeff; }

}  // namespace

QString trimmedText(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}
