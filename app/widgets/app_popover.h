#pragma once

// A popover: a card anchored to a widget, raised over the window's content
// (never a separate window). It is controlled: it shows exactly while its
// owner says open, and asks to close through onOpenChangeRequested(false)
// when the user presses outside both the popover and its anchor, or presses
// Esc inside it; the press itself goes on to whatever was pressed.
//
// A popover that takes focus (a menu) moves the keyboard focus onto its first
// entry when it opens, keeps Tab inside it while open, closes on Esc wherever
// the focus is, and gives the focus back to its anchor when it closes.
#include "app/widgets/fit_scroll_area.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

class DropShadow;

enum class PopoverSide { Below, Above };
enum class PopoverSurface { Background, Card, Muted };

struct AppPopoverConfig {
    QWidget *anchor = nullptr;
    QWidget *content = nullptr;             // the popover takes it
    PopoverSide side = PopoverSide::Below;  // flips when there is no room
    int gap = 4;                            // between anchor and popover
    int width = 0;                          // 0: the content's width; -1: the anchor's width
    bool widenToContent = false;            // with -1: the content's width where it is wider than the anchor
    int maxHeight = 0;                      // 0: as tall as the window allows; content scrolls beyond
    PopoverSurface surface = PopoverSurface::Background;
    qreal radius = 8;
    bool border = true;
    qreal shadowOpacityLight = 0.12;
    qreal shadowOpacityDark = 0.28;
    qreal shadowBlur = 22;
    qreal shadowOffsetY = 6;
    QMargins padding;
    bool takesFocus = false;
    std::function<void(bool)> onOpenChangeRequested;
};

class AppPopover : public QWidget {
    Q_OBJECT
public:
    using Config = AppPopoverConfig;

    // Lives in the anchor's window; hidden until opened.
    explicit AppPopover(Config config);
    ~AppPopover() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    void setOpen(bool open);
    bool isOpen() const { return m_open; }

    // Positions the popover again (after the anchor moved).
    void reposition();
    // Whether it opened on the preferred side.
    bool flipped() const { return m_flipped; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void requestClose();
    // The open popover of this window opened last (the one Esc closes).
    bool isTopmostOpen() const;

    Config m_config;
    QPointer<QWidget> m_window;
    FitScrollArea *m_scroll;
    DropShadow *m_shadow = nullptr;
    bool m_open = false;
    bool m_flipped = false;
    quint64 m_openSerial = 0;
    quint64 m_lastPress = 0;
    bool m_focusBack = false;  // Esc asked to close: the anchor gets the focus back
};
