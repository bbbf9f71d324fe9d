#pragma once

// The vertical scroll area of dialogs and popovers: the card around it is
// sized from the content's natural height, and the area scrolls only when
// the card could not be made that tall.
//
// A plain QScrollArea falls short twice here. Size-hint changes of its
// content (a line or a bar shown or hidden inside it) stop at its viewport,
// so the card never hears of them. And with Qt::ScrollBarAsNeeded it decides
// on the bar from the viewport it has at that moment: once the bar is on,
// the viewport is narrower, wrapped text is taller there, and the bar stays
// on even after the card has grown to fit the content.
//
// This area passes every layout request of its content on to its own
// parent (updateGeometry: the card's layout hears of it), and sets the bar
// itself: off while the content's height for the full width fits, on
// otherwise. Content with height-for-width (word-wrapped labels, layouts
// holding them) gets its real height at the area's width.
#include <QScrollArea>

class FitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FitScrollArea(QWidget *parent = nullptr);

    // The content's height when the area is `width` wide inside: its
    // height-for-width at the width it gets there when it has one, else its
    // size hint; within its own bounds.
    int naturalHeight(int width) const;
    // The room for the content with no scroll bar shown.
    QSize room() const;
    // Whether the content is taller than the room, i.e. the bar is on.
    bool scrolls() const { return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }

signals:
    // The content asked for a new layout (its size hint may have changed).
    void contentLayoutRequested();

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void settleScrollBar();

    bool m_settlePending = false;
};
