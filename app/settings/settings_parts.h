#pragma once

// Small pieces shared by the settings menu and the account dialogs: a
// one-line text cut with an ellipsis, an icon glyph, the kit's divider line
// and a rounded card surface. All follow the theme in force at paint time and
// show outside text as plain text.
#include "app/theme/app_icons.h"
#include "app/widgets/divider_line.h"

#include <QCoroTask>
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

class AppDialog;
class QProgressBar;

// An outcome line under a dialog's fields: plain text that wraps, in the
// muted colour (info) or the theme's error colour (error). It is a live
// region: assistive technology announces every new message.
// Scrolls the nearest scroll area around `widget` so that it is in view (8
// pixels clear of the edge); nothing when no scroll area holds it.
void revealInScrollArea(QWidget *widget);

class MessageLine : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Info, Error };

    explicit MessageLine(Kind kind, QWidget *parent = nullptr);

    // None hides the line.
    void setMessage(const std::optional<QString> &message);
    QString message() const;
    Kind kind() const { return m_kind; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QString m_text;
    QFont m_font;
};

// The indeterminate progress bar that a dialog shows while a request runs.
QProgressBar *makeBusyBar(QWidget *parent = nullptr);

// A question with "取消" (outline) and a destructive confirmation, shown with
// barrier dismissal. Completes with true only when the user confirmed; the
// close button, the barrier and Esc answer false.
[[nodiscard]] QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString body, QString confirmLabel,
                                                   int maxWidth = 360);

// While a request runs the dialog's close button is shown disabled; the
// route's own refusal (DialogRoute::setCanPop) covers the barrier and Esc.
void setDialogClosable(AppDialog *dialog, bool closable);
