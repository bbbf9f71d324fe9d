/*
 * Shows a day on a trigger and lets the user choose another from a calendar in a popover.
 * applyConfig() is the one place that changes the shown value: choose() only reports the day
 * through onChanged, and the field keeps its old text until the owner passes a new config. Clicks
 * and keys on the trigger lead to openCalendar(), and closing goes through closeCalendar(), which
 * also resets the trigger's open look.
 */
#include "app/widgets/date_field.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/field_trigger.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QVBoxLayout>


DateField::DateField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)),
      m_trigger(new FieldTrigger(icons::calendar, this)) {
    auto *trigger = static_cast<FieldTrigger *>(m_trigger);
    // Serves the keys; clicks are connected by stackFieldTrigger, which can also close.
    trigger->onOpen = [this] { openCalendar(); };
    stackFieldTrigger(
        this, m_label, trigger, [this] { return isCalendarOpen(); }, [this] { openCalendar(); },
        [this] { closeCalendar(); });
    applyConfig(std::move(config));
}

// The popover's parent is the trigger's window, not this field, so it would outlive the field.
// Deleting a null pointer is harmless when it was never opened.
DateField::~DateField() { delete m_popover; }

QString DateField::dayText(const QDate &date) {
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("—");
}

QString DateField::shownText() const { return dayText(m_config.value); }

void DateField::applyConfig(Config config) {
    m_config = std::move(config);
    m_label->setLabel(m_config.label, QString(), false);
    m_label->setVisible(m_config.labelShown && !m_config.label.isEmpty());
    static_cast<FieldTrigger *>(m_trigger)->shown = shownText();
    m_trigger->setAccessibleName(m_config.label);
    m_trigger->setAccessibleDescription(shownText());
    m_trigger->setEnabled(static_cast<bool>(m_config.onChanged));
    // An open calendar would have nobody left to report to.
    if (!m_config.onChanged) closeCalendar();
    // The trigger's size hint depends on the shown text.
    m_trigger->updateGeometry();
    m_trigger->update();
}

void DateField::openCalendar() {
    if (!m_config.onChanged || isCalendarOpen()) return;
    // Made anew for each opening, so it starts at the current value and not at the month last
    // browsed.
    auto *calendar = new QCalendarWidget;
    calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    // Today is only a starting point for an empty field: choosing it still reports it, as it
    // differs from the invalid value.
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
    openFieldPopover(m_popover, static_cast<FieldTrigger *>(m_trigger), std::move(pc));
    calendar->setFocus(Qt::PopupFocusReason);
}

void DateField::closeCalendar() { closeFieldPopover(m_popover, static_cast<FieldTrigger *>(m_trigger)); }

bool DateField::isCalendarOpen() const { return fieldPopoverOpen(m_popover); }

// Closes and returns the focus before the owner is told. With 2025-03-07 shown, choosing the 7th
// only closes, while the 8th calls onChanged.
void DateField::choose(const QDate &date) {
    closeCalendar();
    m_trigger->setFocus(Qt::PopupFocusReason);
    // Choosing the day shown changes nothing.
    if (!date.isValid() || date == m_config.value || !m_config.onChanged) return;
    // A copy, since the handler may call applyConfig() and replace the function being run.
    auto changed = m_config.onChanged;
    changed(date);
}
