#pragma once

// Overlays: dialogs, popovers, select menus and toasts are raised child
// widgets of the main window, never top-level windows, so barriers, width
// rules and controlled open states stay exact (and work without a window
// manager). Every overlay emits finished() exactly once, on every teardown
// path: closed by code, dismissed by the user, or destroyed with its window.
#include <QPointer>
#include <QWidget>

class AppOverlay : public QWidget {
    Q_OBJECT
public:
    // The overlay lives in `context`'s window. A full-window overlay covers
    // the window and follows its size.
    AppOverlay(QWidget *context, bool fullWindow, bool modal);
    ~AppOverlay() override;

    // Removes the overlay: emits finished() now, deletes it later.
    void finish();
    bool isFinished() const { return m_finished; }
    bool isModal() const { return m_modal; }
    QWidget *hostWindow() const { return m_window; }

    // Whether a modal overlay is open in the window of `widget` (shortcut
    // filters skip their keys then).
    static bool modalOpen(const QWidget *widget);

signals:
    void finished();

protected:
    // The window changed size; full-window overlays are already resized.
    virtual void windowResized() {}
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Emits finished() if not yet; derived destructors call it first, so
    // that handlers still see the derived object.
    void emitFinished();

private:
    QPointer<QWidget> m_window;
    bool m_fullWindow;
    bool m_modal;
    bool m_finished = false;
};

// The widgets inside `container` that Tab can reach now (shown, enabled,
// taking Tab focus), in the order they stand on screen: rows from top to
// bottom, each from left to right, the stops inside one child together.
QList<QWidget *> tabStopsWithin(const QWidget *container);

// Moves focus to the next (or previous) tab stop inside `container`,
// wrapping round at the ends, so that Tab never leaves it. False when it
// holds no tab stop.
bool cycleFocusWithin(const QWidget *container, bool next);

// Where the focus was, to find its place again once a rebuild has replaced
// or hidden the widget that had it: a tab stop of the same kind and name
// inside the nearest of its former ancestors still shown, else that
// ancestor itself (so Tab goes on from there, not from anywhere).
class FocusPlace {
public:
    FocusPlace() = default;
    explicit FocusPlace(const QWidget *focus);
    QWidget *find() const;

private:
    QList<QPointer<QWidget>> m_ancestors;  // nearest first, the window left out
    QByteArray m_kind;
    QString m_name;
};

// The first text entry (line edit, text edit, spin box) inside `container`
// in that order, else none: what a dialog focuses when it opens.
QWidget *firstTextEntryWithin(const QWidget *container);

// A soft shadow under `target`, a mouse-transparent sibling that follows the
// target's geometry, visibility and stacking.
class DropShadow : public QWidget {
    Q_OBJECT
public:
    struct Style {
        qreal radius = 12;
        bool superellipse = false;
        QColor color{0, 0, 0, 30};
        QPointF offset{0, 8};
        qreal blur = 24;
    };

    DropShadow(QWidget *target, Style style);
    void setStyle(Style style);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_target;
    Style m_style;
    QImage m_cache;
    QPointF m_cacheOrigin;
    QSize m_cacheSize;
};
