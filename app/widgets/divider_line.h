#pragma once

// A 1-pixel horizontal line in the theme's border colour, followed at paint
// time.
#include <QWidget>

class DividerLine : public QWidget {
    Q_OBJECT
public:
    explicit DividerLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
