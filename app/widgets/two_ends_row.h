#pragma once

// Two groups of controls at the two ends of a line, at least 16 apart; when
// they do not fit, the right group moves onto a second line, 8 below, still
// at the right end. The groups are placed again whenever their content asks
// for a new layout (a longer text, a control shown or hidden), not only when
// the row itself is resized.
#include <QWidget>

class TwoEndsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGroupGap = 16;
    static constexpr int kLineGap = 8;

    // Takes both groups.
    TwoEndsRow(QWidget *left, QWidget *right, QWidget *parent = nullptr);
    bool isWrapped() const { return wrapsAt(width()); }
    bool wrapsAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Places both groups for the current width.
    void placeGroups();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_left;
    QWidget *m_right;
};
