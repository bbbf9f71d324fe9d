#pragma once

// A labelled date field: the day written as YYYY-MM-DD on a trigger, and a
// calendar in a popover to choose another. Controlled like the selects: it
// shows the owner's value only, and choosing a day calls onChanged.
#include <QCalendarWidget>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppPopover;
class FormLabel;
class QAbstractButton;
class QCalendarWidget;

struct DateFieldConfig {
    QString label;
    bool labelShown = true;                        // false: the owner shows the label; it still names the field
    QDate value;                                   // invalid: "—"
    std::function<void(const QDate &)> onChanged;  // absent: disabled
};

class DateField : public QWidget {
    Q_OBJECT
public:
    using Config = DateFieldConfig;

    explicit DateField(Config config, QWidget *parent = nullptr);
    ~DateField() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QString shownText() const;
    QAbstractButton *trigger() const { return m_trigger; }

    void openCalendar();
    void closeCalendar();
    bool isCalendarOpen() const;
    QCalendarWidget *calendar() const { return m_calendar; }

    // The day as the field writes it: 2025-03-07.
    static QString dayText(const QDate &date);

private:
    void choose(const QDate &date);

    Config m_config;
    FormLabel *m_label;
    QAbstractButton *m_trigger;
    QPointer<AppPopover> m_popover;
    QPointer<QCalendarWidget> m_calendar;
};
