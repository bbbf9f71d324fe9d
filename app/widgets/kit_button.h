#pragma once

// What the kit's buttons share: Return and Enter click like Space, the hover
// state, keyboard focus (a focus ring unless focus came by a click), and a
// focus that survives the button being disabled for a while.
#include <QAbstractButton>
#include <QPointer>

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

    // Enables or disables the button. Disabled with the focus (its own action
    // running, say), it would pass the focus to the next control in the
    // window; the focus waits on its parent instead, and comes back (ring
    // and all) when the button is enabled again, unless it went elsewhere.
    void setPressable(bool pressable);

private:
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    QPointer<QWidget> m_focusParking;
    bool m_parkedRing = false;
};
