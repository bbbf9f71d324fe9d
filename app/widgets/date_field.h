#pragma once

// A labelled date: a field showing the day as yyyy-MM-dd that opens a
// calendar; picking a day closes it and calls onChanged with that day. It
// shows the owner's date only. Without onChanged it is disabled.
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppPopover;
class FormLabel;
class QCalendarWidget;

struct DateFieldConfig {
    QString label;
    QDate date;  // invalid: none ("—")
    std::function<void(const QDate &)> onChanged;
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
    QWidget *trigger() const { return m_trigger; }

    void openCalendar();
    void closeCalendar();
    bool isCalendarOpen() const;
    QCalendarWidget *calendar() const;

private:
    Config m_config;
    FormLabel *m_label;
    QWidget *m_trigger;
    QPointer<AppPopover> m_popover;
    QPointer<QCalendarWidget> m_calendar;
};
