/*
 * Counts and cuts text by walking Qt's grapheme boundaries, so both functions agree on what one
 * character is.
 */
#include "app/widgets/text_length.h"

#include <QTextBoundaryFinder>

int graphemeCount(const QString &text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftGraphemes(const QString &text, int count) {
    if (count <= 0) return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    qsizetype pos = 0;
    while (n < count) {
        const qsizetype next = finder.toNextBoundary();
        // Fewer clusters than asked for: the text comes back whole, as "ab" does for 5.
        if (next < 0) return text;
        pos = next;
        ++n;
    }
    return text.left(pos);
}
