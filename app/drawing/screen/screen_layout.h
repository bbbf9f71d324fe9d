#pragma once

// The drawing screen's layout rules as plain numbers, so that they can be
// checked without widgets.
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace drawing {

// The form sits in the sidebar "输入参数" from this workspace width on.
inline constexpr int kWideWorkspace = 680;
// Preview and inspector side by side from this drawing-area width on (with
// the form in the sidebar).
inline constexpr int kSplitDrawingArea = 620;

inline bool formInSidebar(int workspaceWidth) { return workspaceWidth >= kWideWorkspace; }
inline bool splitDrawingArea(bool wide, int areaWidth) { return wide && areaWidth >= kSplitDrawingArea; }
inline int inspectorWidth(int areaWidth) { return static_cast<int>(std::clamp(0.31 * areaWidth, 280.0, 360.0)); }
inline int previewColumnHeight(int areaHeight) { return static_cast<int>(std::clamp(0.8 * areaHeight, 360.0, 760.0)); }

// Where the preview paints a document of dw × dh in a viewport of W × H at
// `zoom` percent: the drawing's size and the scrolling box that centres it.
struct PreviewGeometry {
    QSizeF drawn;  // dwz × dhz
    QSizeF box;    // max(dwz + 32, W) × max(dhz + 32, H)
};

inline PreviewGeometry previewGeometry(double viewportW, double viewportH, double docW, double docH, int zoom) {
    PreviewGeometry g;
    if (!(docW > 0) || !(docH > 0)) {
        g.box = QSizeF(viewportW, viewportH);
        return g;
    }
    const double aw = std::max(viewportW - 32, 0.0);
    const double ah = std::max(viewportH - 32, 0.0);
    const double fw = std::min(aw, ah * docW / docH);
    const double dwz = fw * zoom / 100.0;
    const double dhz = docH * dwz / docW;
    g.drawn = QSizeF(dwz, dhz);
    g.box = QSizeF(std::max(dwz + 32, viewportW), std::max(dhz + 32, viewportH));
    return g;
}

// The statistic grid at width w: gap, columns and cell width.
struct StatGridMetrics {
    int gap = 24;
    int columns = 1;
    double cellWidth = 0;
};

inline StatGridMetrics statGridMetrics(double width, bool compact) {
    StatGridMetrics m;
    m.gap = compact ? 16 : 24;
    const int least = compact ? 116 : 168;
    const int n = static_cast<int>(std::floor((width + m.gap) / (least + m.gap)));
    m.columns = std::clamp(n, 1, compact ? 2 : 4);
    m.cellWidth = std::max(0.0, (width - (m.columns - 1) * m.gap) / m.columns);
    return m;
}

}  // namespace drawing
