#pragma once

// A labelled single-choice select over an ordered list of options. The field
// shows the owner's value only (a value not among the options shows an empty
// select); choosing an item calls onChanged and changes nothing by itself.
// It is disabled without onChanged or options; disabled with a reason it
// explains itself: focus draws a primary ring, focus the user moved there
// (Tab, Backtab, a click) opens the reason as a tooltip at once, and so do a
// click and the pointer resting on it.
#include "app/theme/app_icons.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class AppPopover;
class QLineEdit;
class FormLabel;

struct SelectOption {
    QVariant value;
    QString label;  // may be empty
    AppIcon icon;   // optional, 16 px, not announced
};

struct SelectFieldConfig {
    QString label;
    bool labelShown = true;   // false: the owner shows the label (a sheet's cell); it still names the select
    bool isRequired = false;  // adds the marker "必选"
    QVariant value;           // invalid: none
    QList<SelectOption> options;
    std::function<void(const QVariant &)> onChanged;  // absent: disabled
    QString disabledReason;                           // shown while disabled
    // A search line above the menu's list keeps only the options whose label
    // contains what is typed (for long lists, such as 365 validity days).
    bool searchable = false;
    QString searchPlaceholder = QStringLiteral("搜索");
};

class SelectField : public QWidget {
    Q_OBJECT
public:
    using Config = SelectFieldConfig;

    explicit SelectField(Config config, QWidget *parent = nullptr);
    ~SelectField() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    bool isSelectEnabled() const;
    int selectedIndex() const;  // -1: none shown
    QString shownText() const;
    QWidget *trigger() const { return m_trigger; }

    void openMenu();
    void closeMenu();
    bool isMenuOpen() const;
    AppPopover *menu() const { return m_popover; }
    // The menu's list (while open), for tests and keyboard handling.
    QWidget *menuList() const;
    // The search line of a searchable menu (while open).
    QLineEdit *menuSearch() const;
    // The labels the open menu lists, in order.
    QStringList listedLabels() const;

    // The disabled hint: true while the reason is being explained.
    bool showsDisabledHint() const;
    // The primary focus ring of the hint is drawn.
    bool hintRingShown() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void choose(int index);
    void showReason();

    Config m_config;
    FormLabel *m_label;
    QWidget *m_trigger;
    QPointer<AppPopover> m_popover;
    QPointer<QWidget> m_list;
    QPointer<QLineEdit> m_search;
    bool m_tipShownAtPress = false;
};
