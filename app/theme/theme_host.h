#pragma once

// The ambient theme. A ThemeHost holds the Theme in force for a widget
// subtree (its scope) and applies the derived QPalette to it, so stock
// widgets follow and every control repaints on a change (PaletteChange).
// Controls look the host up through their parents at paint time; outside any
// scope the global host, which sets the application palette, applies.
#include "app/theme/theme.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;
class QWidget;

class ThemeHost : public QObject {
    Q_OBJECT
public:
    explicit ThemeHost(const Theme &theme = appLightTheme(), QObject *parent = nullptr);
    ~ThemeHost() override;

    // The application's host: its palette is the application palette.
    static ThemeHost &global();

    // The nearest host whose scope holds `widget`, else the global host.
    static ThemeHost *of(const QWidget *widget);
    static const Theme &themeOf(const QWidget *widget) { return of(widget)->theme(); }

    // Makes this host the theme of `scope` and everything inside it. The host
    // becomes a child of the scope and lives as long as it.
    void attach(QWidget *scope);
    QWidget *scope() const { return m_scope; }

    // The theme drawn now; during a cross-fade, the colours part way.
    const Theme &theme() const { return m_current; }
    // The theme the host shows or is fading towards.
    const Theme &target() const { return m_target; }

    // Switches to `theme`, cross-fading the colours over `durationMs` with an
    // in-out cubic curve (0: at once). Setting the target again does nothing.
    void setTheme(const Theme &theme, int durationMs = 0);

    // Keeps this host's theme at derive(base's theme), following every change
    // and every frame of base's cross-fade (the dialog footer re-colours its
    // buttons this way).
    void follow(ThemeHost *base, std::function<Theme(const Theme &)> derive);

signals:
    void themeChanged();

private:
    void show(const Theme &theme);
    void apply();

    Theme m_current;
    Theme m_target;
    Theme m_from;
    QPointer<QWidget> m_scope;
    QVariantAnimation *m_fade = nullptr;
    QPointer<ThemeHost> m_base;
    std::function<Theme(const Theme &)> m_derive;
    QMetaObject::Connection m_baseConnection;
    bool m_isGlobal = false;
};
