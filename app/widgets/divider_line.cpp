/*
 * Draws a one-pixel rule that stretches with its layout, reading the theme's colour at each paint.
 */
#include "app/widgets/divider_line.h"

#include "app/widgets/kit_style.h"

#include <QPainter>

DividerLine::DividerLine(QWidget *parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DividerLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), themeFor(this).colors.border);
}
