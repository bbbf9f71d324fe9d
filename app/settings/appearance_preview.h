#pragma once

// The miniature workbench that each mode card of the appearance dialog shows:
// a title strip with three window dots, a side block in the accent colour,
// and a content card with a grid and an accent line, in a design space of
// 128 × 60 scaled to the widget. "跟随系统" shows the light scene on the
// left 54 % and the dark scene on the rest.
#include "app/settings/appearance_preferences.h"

#include <QWidget>

class AppearancePreview : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePreview(QWidget *parent = nullptr);

    // Repaints only when the picture changes.
    void setAppearance(AppearanceMode mode, std::optional<QColor> accent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr qreal kAspectRatio = 2.15;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppearanceMode m_mode = AppearanceMode::System;
    std::optional<QColor> m_accent;
};
