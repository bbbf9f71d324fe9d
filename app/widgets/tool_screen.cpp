/*
 * Stores the new values before announcing them, so configChanged() and both signals' receivers
 * read the new config().
 */
#include "app/widgets/tool_screen.h"

void ToolScreen::configure(const ToolScreenConfig &next) {
    if (next == m_config) return;
    const ToolScreenConfig old = std::exchange(m_config, next);
    configChanged(old);
    emit configured();
    if (old.active != m_config.active) emit activeChanged(m_config.active);
}
