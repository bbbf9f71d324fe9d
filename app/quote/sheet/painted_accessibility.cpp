/*
 * Presents the texts and pictures that a widget paints itself to assistive tools as children of
 * that widget. The installed factory recognises widgets that are also a PaintedAccessibleSource
 * and gives them an interface that lists the source's items. That list is built on demand and
 * rebuilt when the source reports another revision, so a source has to change its revision along
 * with its items. Before the source goes away, releasePaintedAccessibility() removes the
 * interface, which holds a plain pointer to it.
 */
#include "app/quote/sheet/painted_accessibility.h"

#include <QAccessibleWidget>
#include <QWindow>

#include <vector>

namespace {

// One painted text or picture: no QObject behind it, like a table cell of
// Qt's own item views.
class PaintedItemInterface : public QAccessibleInterface {
public:
    PaintedItemInterface(QWidget *owner, PaintedAccessibleItem item) : m_owner(owner), m_item(std::move(item)) {}

    // The QPointer turns null when the owner is destroyed, so a leftover interface reports itself
    // invalid instead of reaching a dead widget.
    bool isValid() const override { return !m_owner.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override {
        return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_item.text : QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!m_owner) return {};
        // The item's rectangle is in the owner's coordinates. With the owner at (100, 50) on the
        // screen, an item at (10, 20) is reported at (110, 70) with its size unchanged.
        return QRect(m_owner->mapToGlobal(m_item.rect.topLeft()), m_item.rect.size());
    }
    QAccessible::Role role() const override { return m_item.role; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !m_owner || !m_owner->isVisible();
        return state;
    }

private:
    QPointer<QWidget> m_owner;
    PaintedAccessibleItem m_item;
};

class PaintedWidgetInterface : public QAccessibleWidget {
public:
    PaintedWidgetInterface(QWidget *widget, const PaintedAccessibleSource *source)
        : QAccessibleWidget(widget, source->paintedAccessibleRole()), m_source(source) {}

    ~PaintedWidgetInterface() override { clear(); }

    int childCount() const override {
        sync();
        return int(m_entries.size());
    }

    QAccessibleInterface *child(int index) const override {
        sync();
        if (index < 0 || index >= int(m_entries.size())) return nullptr;
        const Entry &entry = m_entries[size_t(index)];
        if (entry.widget) return QAccessible::queryAccessibleInterface(entry.widget.data());
        // An entry whose widget has been destroyed has a null pointer and the id 0, and so gives
        // nullptr.
        return entry.id ? QAccessible::accessibleInterface(entry.id) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        sync();
        // Must come before the loop: an entry of a destroyed widget looks up id 0 and gets null,
        // which a null child would match.
        if (!child) return -1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry &entry = m_entries[i];
            if (entry.widget ? child->object() == entry.widget.data()
                             : QAccessible::accessibleInterface(entry.id) == child)
                return int(i);
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        // Goes from the last item to the first, so where items overlap the later one is found.
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface *item = child(i);
            if (item && item->rect().contains(x, y)) return item;
        }
        return nullptr;
    }

private:
    // Holds either a real child widget or the id of a registered painted item. The id is kept
    // because Qt's cache owns the registered interface.
    struct Entry {
        QPointer<QWidget> widget;
        QAccessible::Id id = 0;
    };

    // Registered interfaces have to be deleted through Qt by id; dropping the entries alone would
    // leave them in its cache.
    void clear() const {
        for (const Entry &entry : m_entries)
            if (entry.id) QAccessible::deleteAccessibleInterface(entry.id);
        m_entries.clear();
    }

    void sync() const {
        if (!widget()) return;
        const quint64 revision = m_source->paintedAccessibleRevision();
        // m_synced covers the first call, when a source at revision 0 would otherwise match the
        // initial m_revision and the list would stay empty.
        if (m_synced && revision == m_revision) return;
        // Deletes the previous item interfaces, so a pointer got from child() must not be kept
        // across a change of revision.
        clear();
        m_synced = true;
        m_revision = revision;
        for (const PaintedAccessibleItem &item : m_source->paintedAccessibleItems()) {
            Entry entry;
            if (item.widget) {
                entry.widget = item.widget;
            } else {
                auto *iface = new PaintedItemInterface(widget(), item);
                entry.id = QAccessible::registerAccessibleInterface(iface);
            }
            m_entries.push_back(entry);
        }
    }

    const PaintedAccessibleSource *m_source;
    // Mutable because Qt's query methods are const, yet fill this list when needed.
    mutable std::vector<Entry> m_entries;
    mutable quint64 m_revision = 0;
    mutable bool m_synced = false;
};

}  // namespace

QAccessibleInterface *makePaintedAccessibleInterface(QWidget *widget, const PaintedAccessibleSource *source) {
    // Records that releasePaintedAccessibility() has an interface to remove; without the flag it
    // returns at once.
    source->m_hasPaintedInterface = true;
    return new PaintedWidgetInterface(widget, source);
}

namespace {

QAccessibleInterface *paintedFactory(const QString &, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget) return nullptr;
    // The source is a separate base class beside QWidget, so the cast has to cross over at run
    // time. Any other widget gives nullptr, which leaves it to Qt's other factories.
    if (const auto *source = dynamic_cast<const PaintedAccessibleSource *>(widget))
        return makePaintedAccessibleInterface(widget, source);
    return nullptr;
}

}  // namespace

// Needs the same widget the interface was made for. Deleting that interface runs its destructor,
// which also removes the registered item interfaces.
void PaintedAccessibleSource::releasePaintedAccessibility(QWidget *self) {
    if (!m_hasPaintedInterface) return;
    m_hasPaintedInterface = false;
    // Cached by Qt until the QWidget base is destroyed, by when the list is
    // gone; a later query during that teardown gets a plain interface.
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(self))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void installPaintedAccessibility() {
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(paintedFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void notifyPaintedAccessibilityChanged(QWidget *widget) {
    if (!widget || !QAccessible::isActive()) return;
    // Announces that the children changed but rebuilds nothing; the next query does that, provided
    // the source's revision has already moved.
    QAccessibleEvent event(widget, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}
