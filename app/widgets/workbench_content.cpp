/*
 * Stacks three layers to show a child with rounded corners: the card fill, the child, and an
 * overlay that covers what sticks out of the outline. The overlay follows the card through an
 * event filter, which resizes it and keeps it on top as children arrive. Replacing the child goes
 * through applyConfig(), which deletes the old one and raises the overlay again.
 */
#include "app/widgets/workbench_content.h"

#include "app/widgets/kit_style.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Fills the outline below the child, so parts the child leaves unpainted show the card colour.
class ContentCard : public QWidget {
public:
    explicit ContentCard(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(QRectF(rect()), theme.card.radius, theme.card.superellipse), theme.colors.card);
    }
};

// Over the content: the page colour outside the rounded outline, then the
// card's border line, so children are clipped with anti-aliased corners.
class CardCorners : public QWidget {
public:
    // `owner` is an ancestor of the overlay and is asked for its backdrop on each paint, so the
    // pointer needs no copy of the colour.
    CardCorners(QWidget *parent, const WorkbenchContent *owner) : QWidget(parent), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
                // Widgets added to the card later would be stacked above the overlay and show
                // square corners.
                raise();
            } else if (event->type() == QEvent::ChildAdded) {
                raise();
            }
        }
        // The filter only watches; false lets the card handle the event as usual.
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedPath(QRectF(rect()), theme.card.radius, theme.card.superellipse);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        // The full rectangle minus the rounded shape leaves the four corner pieces.
        outside = outside.subtracted(shape);
        p.fillPath(outside, m_owner->config().backdrop.value_or(workbenchColorsOf(theme).sidebar));
        if (theme.card.hasBorder()) {
            QColor border = theme.colors.border;
            // Scales the colour's own alpha: 0.5 with an opacity of 0.4 gives 0.2.
            border.setAlphaF(float(border.alphaF() * theme.card.borderOpacity));
            p.setPen(QPen(border, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(
                roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.card.radius, theme.card.superellipse));
        }
    }

private:
    const WorkbenchContent *m_owner;
};

}  // namespace

WorkbenchContent::WorkbenchContent(Config config, QWidget *parent)
    : QWidget(parent), m_card(new ContentCard(this)), m_cardLayout(new QVBoxLayout(m_card)) {
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    // Must exist before applyConfig(), which raises it when a child is set.
    m_corners = new CardCorners(m_card, this);
    applyConfig(std::move(config));
}

void WorkbenchContent::applyConfig(Config config) {
    // Passing the same child again keeps it; only a different pointer deletes the old one.
    // deleteLater() waits for the event loop, so a child may cause its own replacement from one of
    // its handlers.
    if (m_child != config.child) {
        if (m_child) m_child->deleteLater();
        m_child = config.child;
        if (m_child) m_cardLayout->addWidget(m_child);
        m_corners->raise();
    }
    m_config = std::move(config);
    const int inset = qRound(m_config.inset);
    // 3.5 rounds to 4 on the top and bottom, which the tools accept.
    layout()->setContentsMargins(4, inset, inset, inset);
    update();
}

void WorkbenchContent::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The same colour and fallback as in the overlay, so the covered corners blend into the
    // surroundings.
    p.fillRect(rect(), m_config.backdrop.value_or(workbenchColorsOf(themeFor(this)).sidebar));
}
