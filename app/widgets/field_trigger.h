#pragma once

// The pressable box of a select-like field: the shown text (with an optional
// leading icon) and a trailing icon, a primary border while focused or open.
// Down, Space and Enter open what it opens, like a click. The select and the
// date field share it.
#include "app/theme/app_icons.h"
#include "app/widgets/app_popover.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

// The column of a select-like field: `label` over `trigger`, 6 apart; a
// click on the trigger opens the field's popup, or closes it when open.
void stackFieldTrigger(QWidget *field, QWidget *label, QAbstractButton *trigger, std::function<bool()> isOpen,
                       std::function<void()> open, std::function<void()> close);

class FieldTrigger : public QAbstractButton {
public:
    static constexpr int kHeight = 36;

    explicit FieldTrigger(AppIcon trailing, QWidget *parent = nullptr);

    QString shown;
    AppIcon icon;      // optional, before the text
    AppIcon trailing;  // the chevron of a select, the calendar of a date
    bool looksDisabled = false;
    bool open = false;
    bool ringed = false;  // a disabled hint has the focus: a primary ring
    std::function<void()> onOpen;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void nextCheckState() override {}
};

// Opens the field's popup with `config` in `popover` (made anew when the
// trigger has moved to another window since) and shows the trigger open.
void openFieldPopover(QPointer<AppPopover> &popover, FieldTrigger *trigger, AppPopover::Config config);
// Closes it when open and shows the trigger closed again.
void closeFieldPopover(AppPopover *popover, FieldTrigger *trigger);
// The popup is open.
inline bool fieldPopoverOpen(const AppPopover *popover) { return popover && popover->isOpen(); }
