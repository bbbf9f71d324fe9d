/*
 * Translates the theme's colour roles into a QPalette. Active and Inactive get the same colours,
 * so a window does not change its look when it loses focus. The Disabled group is filled last:
 * surfaces and links copy their active colour, ordinary text fades towards the background, and the
 * selection turns to the muted colour.
 */
#include "app/theme/theme_palette.h"

QPalette paletteFor(const Theme &theme) {
    const ThemeColors &c = theme.colors;
    QPalette p;
    auto both = [&p](QPalette::ColorRole role, const QColor &color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    };
    // Mixed in advance into an opaque colour, so that disabled text does not depend on what is
    // painted beneath it. In the light theme red 32 over 255 at opacity 0.5 gives 143.
    const QColor disabledText = compositeOver(c.foreground, theme.disabledOpacity, c.background);
    both(QPalette::Window, c.background);
    both(QPalette::WindowText, c.foreground);
    both(QPalette::Base, c.background);
    both(QPalette::AlternateBase, c.muted);
    both(QPalette::Text, c.foreground);
    both(QPalette::PlaceholderText, c.mutedForeground);
    both(QPalette::Button, c.secondary);
    both(QPalette::ButtonText, c.secondaryForeground);
    both(QPalette::BrightText, c.destructiveForeground);
    both(QPalette::Highlight, c.primary);
    both(QPalette::HighlightedText, c.primaryForeground);
    both(QPalette::Link, c.primary);
    both(QPalette::LinkVisited, c.primary);
    // Tooltips swap foreground and background, which sets them off from the window below.
    both(QPalette::ToolTipBase, c.foreground);
    both(QPalette::ToolTipText, c.background);
    // The bevel shades come from the border colour: a red of 223 becomes 239 in Light and 156 in
    // Dark.
    both(QPalette::Light, lerpColor(c.border, Qt::white, 0.5));
    both(QPalette::Midlight, c.border);
    both(QPalette::Mid, c.border);
    both(QPalette::Dark, lerpColor(c.border, Qt::black, 0.3));
    both(QPalette::Shadow, QColor(0, 0, 0, theme.isDark() ? 160 : 60));
    // Reads the active colours back, so it must come after the both() calls. Highlight is copied
    // here too and then replaced by the last setColor, which therefore has to stay below the loop.
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button, QPalette::Highlight,
                      QPalette::ToolTipBase, QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark,
                      QPalette::Shadow, QPalette::Link, QPalette::LinkVisited, QPalette::BrightText})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.primaryForeground);
    p.setColor(QPalette::Disabled, QPalette::ToolTipText, c.background);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.muted);
    return p;
}
