/*
 * Holds the theme in force for a widget subtree or the whole application and moves it to the next
 * one. setTheme and follow pick the target, and each new state goes through show, which stores it,
 * applies the palette and then emits themeChanged. Lookup works through a dynamic property that
 * attach writes on the scope widget and that of() searches for up the parent chain. A host either
 * follows a base or has its own target: setTheme ends the following.
 */
#include "app/theme/theme_host.h"

#include "app/theme/theme_palette.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWidget>

namespace {

constexpr char kHostProperty[] = "_zelvanor_themeHost";

}  // namespace

ThemeHost::ThemeHost(const Theme &theme, QObject *parent)
    : QObject(parent), m_current(theme), m_target(theme), m_from(theme) {}

ThemeHost::~ThemeHost() {
    // The property holds a plain pointer, so it must not outlive this host. It is left alone if
    // another host has since attached to the same scope.
    if (m_scope && m_scope->property(kHostProperty).value<QObject *>() == this)
        m_scope->setProperty(kHostProperty, QVariant());
}

ThemeHost &ThemeHost::global() {
    static ThemeHost *host = [] {
        auto *h = new ThemeHost(appLightTheme());
        // apply() chooses between application and scope by this flag, so it is set first. The
        // explicit apply() is needed because the constructor only stores the theme, and show()
        // would skip an equal one.
        h->m_isGlobal = true;
        // Outlives every widget; the application object takes it down.
        if (QCoreApplication::instance()) h->setParent(QCoreApplication::instance());
        h->apply();
        return h;
    }();
    return *host;
}

ThemeHost *ThemeHost::of(const QWidget *widget) {
    // The walk begins at the widget itself and passes through window borders, so a dialog with a
    // parent widget finds its owner's host.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kHostProperty);
        if (v.isValid())
            if (auto *host = qobject_cast<ThemeHost *>(v.value<QObject *>())) return host;
    }
    return &global();
}

void ThemeHost::attach(QWidget *scope) {
    if (m_scope && m_scope != scope) m_scope->setProperty(kHostProperty, QVariant());
    m_scope = scope;
    if (!scope) return;
    setParent(scope);
    scope->setProperty(kHostProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    apply();
}

void ThemeHost::setTheme(const Theme &theme, int durationMs) {
    if (m_base) {
        disconnect(m_baseConnection);
        m_base = nullptr;
        m_derive = nullptr;
    }
    // Compared with the target, not the theme drawn now: asking mid-fade for the theme where the
    // fade began is a real change and turns it round.
    if (theme == m_target) return;  // already there, or a running fade gets there
    m_target = theme;
    if (durationMs <= 0) {
        if (m_fade) m_fade->stop();
        show(theme);
        return;
    }
    // Starting from what is drawn now keeps an interrupted fade from jumping. It is set before
    // start() because the frames read m_from and m_target.
    m_from = m_current;
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setEasingCurve(QEasingCurve::InOutCubic);
        connect(m_fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { show(lerpTheme(m_from, m_target, value.toReal())); });
        connect(m_fade, &QVariantAnimation::finished, this, [this] { show(m_target); });
    }
    m_fade->stop();
    m_fade->setDuration(durationMs);
    m_fade->start();
}

void ThemeHost::follow(ThemeHost *base, std::function<Theme(const Theme &)> derive) {
    disconnect(m_baseConnection);
    m_base = base;
    m_derive = std::move(derive);
    // A null base or an empty function only ends the following; the theme shown stays.
    if (!base || !m_derive) return;
    // The base emits themeChanged for each changed frame of its fade, so this host follows it
    // without an animation of its own.
    m_baseConnection = connect(base, &ThemeHost::themeChanged, this, [this] {
        if (m_base && m_derive) {
            m_target = m_derive(m_base->theme());
            show(m_target);
        }
    });
    m_target = m_derive(base->theme());
    show(m_target);
}

void ThemeHost::show(const Theme &theme) {
    const bool changed = !(theme == m_current);
    m_current = theme;
    if (changed) {
        // The palette goes first, so that slots of themeChanged already see it in place.
        apply();
        emit themeChanged();
    }
}

void ThemeHost::apply() {
    const QPalette palette = paletteFor(m_current);
    if (m_isGlobal) {
        // Without a QApplication there are no widgets to colour, and the theme is only stored.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QApplication::setPalette(palette);
            QToolTip::setPalette(palette);
            // Radii and borders are not in the palette: repaint regardless.
            for (QWidget *w : QApplication::topLevelWidgets())
                w->update();
        }
    } else if (m_scope) {
        m_scope->setPalette(palette);
        m_scope->update();
    }
}
