#pragma once

// The browser-like history of visited tools. The current tool is always the
// entry at index(); a tool may appear several times, never twice in a row.
#include <QList>
#include <QString>

enum class Tool { Drawing = 0, Video = 1, Quote = 2 };

struct ToolInfo {
    Tool tool;
    const char16_t *label;
    char32_t outlineIcon;  // "tabler-icons"
    char32_t filledIcon;   // "tabler-icons-filled"
};

// The tools in rail and stack order.
const QList<ToolInfo> &allTools();
const ToolInfo &toolInfo(Tool tool);

class ToolHistory {
public:
    Tool current() const { return m_entries.at(m_index); }
    int index() const { return m_index; }
    const QList<Tool> &entries() const { return m_entries; }
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index < m_entries.size() - 1; }

    // Makes `tool` current, dropping every entry after the current one. False
    // (and no change) when it already is current.
    bool switchTo(Tool tool);
    // Moves by delta (-1 back, +1 forward); false when that leaves the list.
    bool move(int delta);

private:
    QList<Tool> m_entries{Tool::Drawing};
    int m_index = 0;
};
