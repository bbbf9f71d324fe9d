#pragma once

// Assistive technology for widgets that paint their content themselves (the
// quotation sheet, the receiver-card diagram). Such a widget lists what it
// painted, in reading order: texts and pictures with their rectangles, and
// its real child controls in their places among them. Its accessible
// interface exposes that list as its children, so that a screen reader reads
// the painted sheet like one made of labels.
#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

struct PaintedAccessibleItem {
    QAccessible::Role role = QAccessible::StaticText;
    QString text;              // the accessible name
    QRect rect;                // in the widget's coordinates
    QPointer<QWidget> widget;  // set: this entry is that child control
};

class PaintedAccessibleSource {
public:
    virtual ~PaintedAccessibleSource() = default;
    virtual QAccessible::Role paintedAccessibleRole() const = 0;
    virtual QList<PaintedAccessibleItem> paintedAccessibleItems() const = 0;
    // Changes whenever the list may have changed.
    virtual quint64 paintedAccessibleRevision() const = 0;

protected:
    // Call first thing in the widget's destructor: drops the widget's
    // accessible interface while the list can still be read.
    void releasePaintedAccessibility(QWidget *self);

private:
    friend QAccessibleInterface *makePaintedAccessibleInterface(QWidget *, const PaintedAccessibleSource *);
    mutable bool m_hasPaintedInterface = false;
};

// Installs the accessible factory for every QWidget that is also a
// PaintedAccessibleSource. Safe to call more than once.
void installPaintedAccessibility();

// Tells assistive technology that `widget`'s painted children changed.
void notifyPaintedAccessibilityChanged(QWidget *widget);
