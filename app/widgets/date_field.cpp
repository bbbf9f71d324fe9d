#include "app/widgets/date_field.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace {

constexpr int kTriggerHeight = 36;

// The field: the day and a calendar icon.
class DateTrigger : public QAbstractButton {
public:
    explicit DateTrigger(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool open = false;
    std::function<void()> onOpen;

    QSize sizeHint() const override {
        return {qCeil(QFontMetricsF(uiFont(14)).horizontalAdvance(text())) + 12 + 16 + 12 + 8, kTriggerHeight};
    }
    QSize minimumSizeHint() const override { return {60, kTriggerHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        const QPainterPath shape = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.controlRadius);
        p.fillPath(shape, theme.colors.background);
        const bool focused = hasFocus() || open;
        p.setPen(QPen(focused ? theme.colors.primary : theme.colors.border, focused ? 1.5 : 1));
        p.drawPath(shape);
        const QFont f = uiFont(14);
        p.setFont(f);
        p.setPen(theme.colors.foreground);
        const qreal textW = qMax<qreal>(0, width() - 12 - 12 - 16 - 8);
        p.drawText(QRectF(12, 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(f).elidedText(text(), Qt::ElideRight, textW));
        paintIcon(p, QRectF(width() - 12 - 16, 0, 16, height()), icons::calendar, 16, theme.colors.mutedForeground);
    }
    void keyPressEvent(QKeyEvent *e) override {
        if (isEnabled() && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Space || e->key() == Qt::Key_Return ||
                            e->key() == Qt::Key_Enter)) {
            if (onOpen) onOpen();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
};

}  // namespace

DateField::DateField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)), m_trigger(new DateTrigger(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_trigger);
    auto *trigger = static_cast<DateTrigger *>(m_trigger);
    trigger->onOpen = [this] { openCalendar(); };
    connect(trigger, &QAbstractButton::clicked, this, [this] {
        if (isCalendarOpen())
            closeCalendar();
        else
            openCalendar();
    });
    applyConfig(std::move(config));
}

DateField::~DateField() { delete m_popover; }

QString DateField::dayText(const QDate &date) {
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("—");
}

QString DateField::shownText() const { return dayText(m_config.value); }

void DateField::applyConfig(Config config) {
    m_config = std::move(config);
    m_label->setLabel(m_config.label, QString(), false);
    m_label->setVisible(!m_config.label.isEmpty());
    m_trigger->setText(shownText());
    m_trigger->setAccessibleName(m_config.label);
    m_trigger->setAccessibleDescription(shownText());
    m_trigger->setEnabled(static_cast<bool>(m_config.onChanged));
    if (!m_config.onChanged) closeCalendar();
    m_trigger->updateGeometry();
    m_trigger->update();
}

void DateField::openCalendar() {
    if (!m_config.onChanged || isCalendarOpen()) return;
    auto *calendar = new QCalendarWidget;
    calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setSelectedDate(m_config.value.isValid() ? m_config.value : QDate::currentDate());
    calendar->setFont(uiFont(13));
    calendar->setMinimumSize(calendar->sizeHint().expandedTo(QSize(300, 240)));
    // A click or Enter on a day chooses it; moving through the month does not.
    connect(calendar, &QCalendarWidget::activated, this, [this](QDate date) { choose(date); });
    connect(calendar, &QCalendarWidget::clicked, this, [this](QDate date) { choose(date); });
    m_calendar = calendar;
    AppPopover::Config pc;
    pc.anchor = m_trigger;
    pc.content = calendar;
    pc.side = PopoverSide::Below;
    pc.gap = 4;
    pc.radius = 8;
    pc.onOpenChangeRequested = [this](bool open) {
        if (!open) closeCalendar();
    };
    if (m_popover && m_popover->parentWidget() != m_trigger->window()) delete m_popover;
    if (!m_popover)
        m_popover = new AppPopover(pc);
    else
        m_popover->applyConfig(pc);
    m_popover->setOpen(true);
    static_cast<DateTrigger *>(m_trigger)->open = true;
    calendar->setFocus(Qt::PopupFocusReason);
    m_trigger->update();
}

void DateField::closeCalendar() {
    if (m_popover && m_popover->isOpen()) {
        m_popover->setOpen(false);
        static_cast<DateTrigger *>(m_trigger)->open = false;
        m_trigger->update();
    }
}

bool DateField::isCalendarOpen() const { return m_popover && m_popover->isOpen(); }

void DateField::choose(const QDate &date) {
    closeCalendar();
    m_trigger->setFocus(Qt::PopupFocusReason);
    // Choosing the day shown changes nothing.
    if (!date.isValid() || date == m_config.value || !m_config.onChanged) return;
    auto changed = m_config.onChanged;
    changed(date);
}
