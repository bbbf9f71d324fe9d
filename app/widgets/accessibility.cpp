/*
 * Lets a marked widget report itself as a heading to assistive technology. markAsHeading sets a
 * property on the widget, and the factory looks for it when Qt first needs an accessible interface
 * for that object. Qt caches interfaces, so a widget should be marked before it is first queried.
 */
#include "app/widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

constexpr char kRoleProperty[] = "_zelvanor_a11yHeading";

class HeadingInterface : public QAccessibleWidget {
public:
    explicit HeadingInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // An explicit accessible name wins over the label's text.
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            if (auto *label = qobject_cast<QLabel *>(widget())) return label->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *factory(const QString &, QObject *object) {
    auto *w = qobject_cast<QWidget *>(object);
    if (w && w->property(kRoleProperty).toBool()) return new HeadingInterface(w);
    // Null passes the object on to Qt's other factories.
    return nullptr;
}

}  // namespace

void markAsHeading(QWidget *widget) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kRoleProperty, true);
}

bool isMarkedAsHeading(const QWidget *widget) { return widget->property(kRoleProperty).toBool(); }
