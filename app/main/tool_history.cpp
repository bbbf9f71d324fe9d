/*
 * Keeps a fixed table of tools and a list of visited ones with a cursor: switchTo cuts the list
 * behind the cursor and appends, while move shifts only the cursor, so going back loses no entry.
 */
#include "app/main/tool_history.h"

const QList<ToolInfo> &allTools() {
    static const QList<ToolInfo> tools{
        {Tool::Drawing, u"绘图工具", 60164, 65999},
        {Tool::Video, u"视频工具", 60705, 65933},
        {Tool::Quote, u"报价", 60925, 65286},
    };
    return tools;
}

// Uses the enum value as an index, so the table's order must follow the values of Tool.
const ToolInfo &toolInfo(Tool tool) { return allTools().at(static_cast<int>(tool)); }

bool ToolHistory::switchTo(Tool tool) {
    if (tool == current()) return false;
    m_entries.erase(m_entries.begin() + m_index + 1, m_entries.end());
    m_entries.append(tool);
    ++m_index;
    return true;
}

bool ToolHistory::move(int delta) {
    const int target = m_index + delta;
    if (target < 0 || target >= m_entries.size()) return false;
    m_index = target;
    return true;
}
