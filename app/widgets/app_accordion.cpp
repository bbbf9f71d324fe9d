#include "app/widgets/app_accordion.h"

#include "app/theme/app_icons.h"
#include "app/widgets/app_label.h"
#include "app/widgets/kit_style.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class AccordionHeading : public QAbstractButton {
public:
    explicit AccordionHeading(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setCheckable(true);
        // Not a button's fixed height: a subtitle wrapped onto a second line
        // gets the height it needs at the heading's width.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    bool expanded = false;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 40); }

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF chevron(width() - 20, 0, 16, height());
        paintIcon(p, chevron, expanded ? icons::chevronUp : icons::chevronDown, 16, theme.colors.mutedForeground);
        if (hasFocus() && m_keyboard) {
            p.setPen(QPen(theme.colors.primary, 2));
            p.drawPath(roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), theme.controlRadius));
        }
    }
    void focusInEvent(QFocusEvent *e) override {
        m_keyboard = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(e);
    }

private:
    bool m_keyboard = false;
};

// With a minimum width, a wrapped label measures its size hint at that width:
// one character a line, a heading hundreds of pixels tall that the form's
// scroll area would scroll through for nothing. Its hint keeps the narrow
// width but one line's height; the height it gets at its real width still
// comes from heightForWidth.
class HeadingLabel : public AppLabel {
public:
    HeadingLabel(Tone tone, int pixelSize, int weight = QFont::Normal) : AppLabel(QString(), tone, pixelSize, weight) {}
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return {QLabel::minimumSizeHint().width(), fontMetrics().height() + m.top() + m.bottom()};
    }
};

}  // namespace

AppAccordion::AppAccordion(Config config, QWidget *parent)
    : QWidget(parent), m_heading(new AccordionHeading(this)),
      m_title(new HeadingLabel(AppLabel::Tone::Foreground, 14, QFont::Medium)),
      m_subtitle(new HeadingLabel(AppLabel::Tone::Muted, 13)), m_body(new QWidget(this)),
      m_bodyLayout(new QVBoxLayout(m_body)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);  // room for the divider
    layout->setSpacing(0);
    auto *headingLayout = new QVBoxLayout(m_heading);
    headingLayout->setContentsMargins(0, 12, 28, 12);
    headingLayout->setSpacing(4);
    headingLayout->addWidget(m_title);
    headingLayout->addWidget(m_subtitle);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setWordWrap(true);
    m_subtitle->setWordWrap(true);
    // A wrapped label asks for a guessed minimum width (about 180 here) that
    // no narrow sidebar has: it wraps to the width it gets instead, so the
    // form never grows past its scroll area and under the scroll bar.
    m_title->setMinimumWidth(1);
    m_subtitle->setMinimumWidth(1);
    layout->addWidget(m_heading);
    m_bodyLayout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(m_body);
    connect(m_heading, &QAbstractButton::clicked, this, [this] {
        if (m_config.onExpandedChanged) {
            auto changed = m_config.onExpandedChanged;
            changed(!m_config.expanded);
        }
    });
    applyConfig(std::move(config));
}

void AppAccordion::applyConfig(Config config) {
    if (m_child != config.child) {
        if (m_child) m_child->deleteLater();
        m_child = config.child;
        if (m_child) m_bodyLayout->addWidget(m_child);
    }
    m_config = std::move(config);
    m_title->setText(m_config.title);
    m_subtitle->setText(m_config.subtitle);
    m_subtitle->setVisible(!m_config.subtitle.isEmpty());
    auto *heading = static_cast<AccordionHeading *>(m_heading);
    heading->expanded = m_config.expanded;
    heading->setChecked(m_config.expanded);
    heading->setAccessibleName(m_config.title);
    heading->setAccessibleDescription(m_config.subtitle);
    heading->setEnabled(static_cast<bool>(m_config.onExpandedChanged));
    m_body->setVisible(m_config.expanded);
    heading->update();
}

bool AppAccordion::isBodyShown() const { return !m_body->isHidden(); }

void AppAccordion::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), themeFor(this).colors.border);
}
