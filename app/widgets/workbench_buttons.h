#pragma once

// The buttons of the tool screens' frames.
#include "app/widgets/app_button.h"

struct WorkbenchPrimaryActionConfig {
    QString label;
    AppIcon icon;
    std::function<void()> onPressed;  // absent: disabled
};

// The primary call-to-action: the primary style, the icon at 17 before the
// label, as wide as its content but never below 124 × 40.
class WorkbenchPrimaryAction : public AppButton {
    Q_OBJECT
public:
    using Config = WorkbenchPrimaryActionConfig;
    explicit WorkbenchPrimaryAction(WorkbenchPrimaryActionConfig config, QWidget *parent = nullptr);
    void applyAction(WorkbenchPrimaryActionConfig config);
};

struct WorkbenchBarButtonConfig {
    QString label;
    AppIcon icon;
    std::function<void()> onPressed;  // absent: disabled
    QString disabledReason;           // explained on press while disabled
};

// A solid toolbar button on the dark solid fill (#303544 light, #414858
// dark): 13 % towards white when hovered, 22 % towards black when pressed,
// 32 % towards the card colour when disabled; white text, #D2D6E0 disabled.
// A disabled one is painted at the theme's disabled opacity like every kit
// button: on the dark fill the disabled mix alone is hardly darker than the
// resting fill. Disabled with a reason, it stays pressable: a press shows the reason as a
// tooltip at once (the reason is also its tooltip on hover).
class WorkbenchBarButton : public AppButton {
    Q_OBJECT
public:
    using Config = WorkbenchBarButtonConfig;
    explicit WorkbenchBarButton(WorkbenchBarButtonConfig config, QWidget *parent = nullptr);
    void applyBarConfig(WorkbenchBarButtonConfig config);
    const WorkbenchBarButtonConfig &barConfig() const { return m_bar; }

    bool isActionable() const { return static_cast<bool>(m_bar.onPressed); }
    // The fill of the current state (for previews and tests).
    QColor fillColor() const;
    QColor labelColor() const;

protected:
    ButtonColors currentColors(const Theme &theme) const override;
    bool drawsDisabled() const override { return !isActionable(); }
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    WorkbenchBarButtonConfig m_bar;
};

struct SideButtonConfig {
    QString label;
    AppIcon icon;                     // optional, 14 px
    std::function<void()> onPressed;  // absent: disabled
    bool primary = false;
    bool destructive = false;  // wins over primary
    bool compact = false;      // as wide as its content instead of the row
};

// A side-panel button: destructive, else primary, else outline style.
class SideButton : public AppButton {
    Q_OBJECT
public:
    using Config = SideButtonConfig;
    explicit SideButton(SideButtonConfig config, QWidget *parent = nullptr);
    void applySide(SideButtonConfig config);
    const SideButtonConfig &side() const { return m_side; }

private:
    SideButtonConfig m_side;
};
