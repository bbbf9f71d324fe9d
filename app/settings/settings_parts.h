#pragma once

// Small pieces shared by the settings menu and the account dialogs: a
// one-line text cut with an ellipsis, an icon glyph, a divider line and a
// rounded card surface. All follow the theme in force at paint time and
// show outside text as plain text.
#include "app/theme/app_icons.h"

#include <QFont>
#include <QWidget>

#include <optional>

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Foreground, Muted };

    explicit ElidedLabel(const QString &text = {}, int pixelSize = 14, int weight = QFont::Normal,
                         Tone tone = Tone::Foreground, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // The text as drawn in the current width.
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    Tone m_tone;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class GlyphIcon : public QWidget {
    Q_OBJECT
public:
    GlyphIcon(AppIcon icon, qreal pixelSize, bool muted = true, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    qreal m_pixelSize;
    bool m_muted;
};

// A 1-pixel horizontal line in the theme's border colour.
class DividerLine : public QWidget {
    Q_OBJECT
public:
    explicit DividerLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A panel in the theme's card colour with rounded corners; an optional
// border in the theme's border colour.
class CardSurface : public QWidget {
    Q_OBJECT
public:
    explicit CardSurface(qreal radius, bool border = false, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    bool m_border;
};
