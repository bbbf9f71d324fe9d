#pragma once

// The kit's scroll bar: a thin rounded thumb on no track, without arrow
// buttons, in the theme's muted foreground colour (stronger while hovered or
// dragged). Scroll areas of the kit put it in place of the stock bar, which
// is wide, grey and drawn with arrows whatever the theme.
#include <QScrollBar>

class QAbstractScrollArea;

class KitScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kExtent = 10;  // the room the bar takes beside the content
    static constexpr int kThumb = 6;    // the thumb's thickness

    explicit KitScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

// Gives `area` the kit's bars in both directions and takes it out of the
// Tab order: a scroll area is no control of its own (the stock one is a Tab
// stop that shows no focus), its fields are, and scrolling follows them.
void useKitScrollBars(QAbstractScrollArea *area);
