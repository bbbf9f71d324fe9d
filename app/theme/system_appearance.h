#pragma once

// Whether the desktop asks for a dark look, behind one small layer: Qt 6.4
// cannot tell. The desktop portal's "color-scheme" of
// "org.freedesktop.appearance" is read over the session bus at first use and
// followed through its change signal (1 dark, 2 light, 0 no preference).
// Without a bus (as under Xvfb), or until the portal answers, the desktop
// counts as light. The application palette is not consulted: the theme host
// writes it.
#include <QObject>

#include <optional>

class SystemAppearance : public QObject {
    Q_OBJECT
public:
    static SystemAppearance &instance();

    bool isDark() const;

    // What the portal said: its colour-scheme value; a desktop layer that
    // learns of a change, and tests, call it.
    void setColorScheme(std::optional<uint> scheme);

signals:
    void changed();

private:
    SystemAppearance() = default;
    void probePortal();

    std::optional<uint> m_scheme;
    bool m_probed = false;
};
