#pragma once

// The kit's card (card colour, the theme's card radius and border line), the
// titled card of a side panel, a badge and a progress bar.
#include "app/widgets/kit_style.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class SectionHeading;

// A card whose content goes into its layout (content()).
class AppCard : public QWidget {
    Q_OBJECT
public:
    explicit AppCard(QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

struct PanelCardConfig {
    QString title;
    QWidget *trailing = nullptr;  // at the right of the title; taken over
    QMargins padding{16, 16, 16, 16};
    QList<QWidget *> children;  // taken over; a new list replaces (and deletes) the old
};

// A titled card of a side panel: the heading row (SectionHeading and the
// trailing control) and the children in a column 8 apart; 12 free below.
class PanelCard : public QWidget {
    Q_OBJECT
public:
    using Config = PanelCardConfig;

    explicit PanelCard(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }
    AppCard *card() const { return m_card; }
    SectionHeading *heading() const { return m_heading; }

private:
    Config m_config;
    AppCard *m_card;
    SectionHeading *m_heading;
    QHBoxLayout *m_headingRow;
    QVBoxLayout *m_column;
};

enum class BadgeVariant { Primary, Secondary, Outline, Destructive };

class AppBadge : public QWidget {
    Q_OBJECT
public:
    explicit AppBadge(const QString &text = {}, BadgeVariant variant = BadgeVariant::Primary,
                      QWidget *parent = nullptr);
    void setText(const QString &text);
    void setVariant(BadgeVariant variant);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    BadgeVariant m_variant;
};

// A thin progress bar: a value in 0 … 1, or indeterminate (a moving segment).
class AppProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit AppProgressBar(QWidget *parent = nullptr);
    // None: indeterminate.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return m_value; }
    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    std::optional<double> m_value;
    int m_timer = 0;
    qreal m_phase = 0;
};
