#pragma once

// What the kit's buttons share: Return and Enter click like Space, the hover
// state, and keyboard focus (a focus ring unless focus came by a click).
#include <QAbstractButton>

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitButton(QWidget *parent = nullptr) : QAbstractButton(parent) {}

protected:
    bool isHovered() const { return m_hovered; }
    // Focus came from the keyboard and is still here.
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // The owner decides what a click changes.
    void nextCheckState() override {}

private:
    bool m_hovered = false;
    bool m_keyboardFocus = false;
};
