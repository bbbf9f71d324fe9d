#include "app/widgets/date_field.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class DateTrigger : public QAbstractButton {
public:
    explicit DateTrigger(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString shown;
    QSize sizeHint() const override { return {140, 36}; }
    QSize minimumSizeHint() const override { return {100, 36}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        const QPainterPath shape = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.controlRadius);
        p.fillPath(shape, theme.colors.background);
        p.setPen(QPen(hasFocus() ? theme.colors.primary : theme.colors.border, hasFocus() ? 1.5 : 1));
        p.drawPath(shape);
        p.setFont(uiFont(14));
        p.setPen(theme.colors.foreground);
        p.drawText(QRectF(12, 0, width() - 24 - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        paintIcon(p, QRectF(width() - 12 - 16, 0, 16, height()), icons::chevronDown, 16, theme.colors.mutedForeground);
    }
    void nextCheckState() override {}
};

}  // namespace

DateField::DateField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)), m_trigger(new DateTrigger(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_trigger);
    connect(static_cast<DateTrigger *>(m_trigger), &QAbstractButton::clicked, this, [this] {
        if (isCalendarOpen())
            closeCalendar();
        else
            openCalendar();
    });
    applyConfig(std::move(config));
}

DateField::~DateField() { delete m_popover; }

QString DateField::shownText() const {
    return m_config.date.isValid() ? m_config.date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("—");
}

void DateField::applyConfig(Config config) {
    m_config = std::move(config);
    m_label->setLabel(m_config.label, QString(), false);
    m_label->setVisible(!m_config.label.isEmpty());
    auto *trigger = static_cast<DateTrigger *>(m_trigger);
    trigger->shown = shownText();
    trigger->setAccessibleName(m_config.label);
    trigger->setAccessibleDescription(shownText());
    trigger->setEnabled(bool(m_config.onChanged));
    if (!m_config.onChanged) closeCalendar();
    trigger->update();
}

void DateField::openCalendar() {
    if (!m_config.onChanged || isCalendarOpen()) return;
    m_calendar = new QCalendarWidget;
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setFont(uiFont(13));
    if (m_config.date.isValid()) m_calendar->setSelectedDate(m_config.date);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) {
        const auto onChanged = m_config.onChanged;
        closeCalendar();
        if (onChanged) onChanged(day);
    });
    AppPopoverConfig pc;
    pc.anchor = m_trigger;
    pc.content = m_calendar;
    pc.padding = QMargins(6, 6, 6, 6);
    pc.onOpenChangeRequested = [this](bool open) {
        if (!open) closeCalendar();
    };
    m_popover = new AppPopover(pc);
    m_popover->setOpen(true);
}

void DateField::closeCalendar() {
    if (!m_popover) return;
    m_popover->setOpen(false);
    m_popover->deleteLater();
    m_popover = nullptr;
    m_calendar = nullptr;
}

QCalendarWidget *DateField::calendar() const { return m_calendar; }

bool DateField::isCalendarOpen() const { return m_popover && m_popover->isOpen(); }
