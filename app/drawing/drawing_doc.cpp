/*
 * Builds the page of one structure view as a list of drawing ops. renderDrawing makes a
 * StructureView for a single call: the constructor fixes the scale and the page size, then render
 * adds the title lines, one or two panels and the footer to a shared DrawDoc. The panels place
 * their shapes through small line, rect, text and dimension helpers that take page units, so
 * millimetres are multiplied by s first. Ops are painted in the order they are added, so a later
 * shape lies over an earlier one.
 */
#include "app/drawing/drawing_doc.h"

#include "app/drawing/number_format.h"

#include <algorithm>

namespace drawing {

namespace {

const QString kGreen = QStringLiteral("#228822");
const QString kModuleRed = QStringLiteral("#cc2222");
const QString kBorderGrey = QStringLiteral("#666666");
const QString kTube = QStringLiteral("#333333");
const QString kCentreLine = QStringLiteral("#aa7711");
const QString kSummary = QStringLiteral("#555555");
const QString kFooterRule = QStringLiteral("#cccccc");
const QString kFooterText = QStringLiteral("#777777");

class StructureView {
public:
    StructureView(const DrawModel &model, const QString &view) : m(model), p(model.params), view(view) {
        // Page units per millimetre, chosen so that the longer outer side takes 500 units. The
        // default record has an outer size of 7140 × 3940 mm, so s is about 0.07, sw 493, sh 268.9
        // and g 3.5. Validation keeps the divisor above zero.
        s = 500 / std::max(m.outerW, m.outerH);
        sw = m.screenW * s;
        sh = m.screenH * s;
        g = p.gap * s;
        doc->width = view == QLatin1String("combined") ? 1600 : 820;
        // The border starts at y = 210, so the 330 leaves 120 units below it for the summary line
        // and the footer. Small screens still get a page of 540.
        doc->height = std::max(540.0, sh + 2 * g + 330);
    }

    DrawDocPtr render() {
        const double pageW = doc->width;
        const double pageH = doc->height;
        QString head = QStringLiteral("整屏尺寸 ") + fmt(m.screenW) + QStringLiteral("×") + fmt(m.screenH) +
                       QStringLiteral("mm");
        // A custom module has no pixel counts and its resolution would read "0×0", so it is left
        // out.
        if (p.preset != customPresetKey()) head += QStringLiteral("　 分辨率 ") + m.resolution;
        head += QStringLiteral("　 理论用钢量 ") + formatFixed(m.totalKg, 1) + QStringLiteral("kg");
        text(pageW / 2, 34, head, 14);
        const QString second = QStringLiteral("结构管 ") + formatFixed(m.tubeLenM, 2) + QStringLiteral("m / ") +
                               formatFixed(m.tubeKg, 1) + QStringLiteral("kg　 包边框 ") + formatFixed(m.frameLenM, 2) +
                               QStringLiteral("m / ") + formatFixed(m.frameKg, 1) + QStringLiteral("kg　 ") +
                               (m.embedded ? QStringLiteral("内嵌式（无外框）") : QStringLiteral("外框式"));
        text(pageW / 2, 58, second, 12);

        // x0 is the left edge of the display, not of the border: the border then starts at 120,
        // which leaves room for the module height dimension on its left.
        const double x0 = g + 120;
        QString footer;
        if (view == QLatin1String("combined")) {
            modulePanel(x0);
            // The first panel's border ends at 620 at most and its outermost dimension label
            // starts 111 units further right, at 731. With the shift of 780 the second border
            // starts at 900, which leaves space for that label.
            steelPanel(x0 + 780);
            footer = QStringLiteral("模组排列 / 钢结构");
        } else if (view == QLatin1String("steel")) {
            steelPanel(x0);
            footer = QStringLiteral("钢结构");
        } else {
            modulePanel(x0);
            footer = QStringLiteral("模组排列");
        }

        line(40, pageH - 46, pageW - 40, pageH - 46, kFooterRule);
        text(42, pageH - 24, QStringLiteral("LED 屏安装结构示意 · 单位：mm · 重量按理论管长估算，不含损耗与配件"), 11,
             kFooterText, QStringLiteral("start"));
        text(pageW - 42, pageH - 24, footer, 11, kFooterText, QStringLiteral("end"));
        return doc;
    }

private:
    void line(double x1, double y1, double x2, double y2, const QString &color = kGreen, bool dashed = false) {
        doc->add<LineOp>(x1, y1, x2, y2, 0.9, color, dashed);
    }
    void rect(double x, double y, double w, double h, const QString &color) {
        doc->add<RectOp>(x, y, w, h, 1.1, color);
    }
    void text(double x, double y, const QString &content, double size = 12, const QString &color = kGreen,
              const QString &anchor = QStringLiteral("middle")) {
        doc->add<TextOp>(x, y, size, content, color, anchor);
    }
    // Draws a dimension above the part it measures: two extension lines run from yFrom to 5 units
    // past the arrow, and the label sits 8 units over it. It assumes that y is smaller than yFrom.
    void horizontal(double xa, double xb, double yFrom, double y, const QString &label, double size = 13) {
        line(xa, yFrom, xa, y - 5);
        line(xb, yFrom, xb, y - 5);
        doc->add<ArrowOp>(xa, y, xb, y, false, kArrowWidth, kArrowColor);
        text((xa + xb) / 2, y - 8, label, size);
    }
    // The upright counterpart of horizontal. The label is anchored on the side facing the arrow,
    // so a longer number grows away from the drawing; the extra 4 units lower the baseline so that
    // the digits look centred on the arrow.
    void vertical(double ya, double yb, double xFrom, double x, const QString &label, bool left = false) {
        const double tick = left ? x - 5 : x + 5;
        line(xFrom, ya, tick, ya);
        line(xFrom, yb, tick, yb);
        doc->add<ArrowOp>(x, ya, x, yb, true, kArrowWidth, kArrowColor);
        if (left) {
            text(x - 9, (ya + yb) / 2 + 4, label, 12, kGreen, QStringLiteral("end"));
        } else {
            text(x + 9, (ya + yb) / 2 + 4, label, 12, kGreen, QStringLiteral("start"));
        }
    }

    QString upright() const { return p.vertical ? QStringLiteral("（竖装）") : QString(); }

    void modulePanel(double x0) {
        const double yT = 210 + g;
        text(x0 + sw / 2, 112, QStringLiteral("LED 模组排列图") + upright(), 17, kModuleRed);
        rect(x0, yT, sw, sh, kModuleRed);
        // The loops leave out the first and last edge because the rectangle above has drawn them:
        // 22 columns need 21 inner lines.
        for (int c = 1; c < p.cols; ++c) {
            const double x = x0 + c * m.modW * s;
            line(x, yT, x, yT + sh, kModuleRed);
        }
        for (int r = 1; r < p.rows; ++r) {
            const double y = yT + r * m.modH * s;
            line(x0, y, x0 + sw, y, kModuleRed);
        }
        rect(x0 - g, 210, sw + 2 * g, sh + 2 * g, kBorderGrey);
        line(x0, yT, x0 - g, 210, kBorderGrey);
        line(x0 + sw, yT, x0 + sw + g, 210, kBorderGrey);
        line(x0, yT + sh, x0 - g, yT + sh + g, kBorderGrey);
        line(x0 + sw, yT + sh, x0 + sw + g, yT + sh + g, kBorderGrey);
        horizontal(x0, x0 + m.modW * s, yT, yT - 23, fmt(m.modW), 10);
        vertical(yT, yT + m.modH * s, x0, x0 - g - 24, fmt(m.modH), true);
        // The outer size is shown here even for an embedded screen, while steelPanel shows it only
        // together with an outer frame.
        dimensions(x0, true);
        text(x0 + sw / 2, yT + sh + g + 34,
             QString::number(p.cols) + QStringLiteral(" 列 × ") + QString::number(p.rows) +
                 QStringLiteral(" 行 · 模组 ") + fmt(m.modW) + QStringLiteral("×") + fmt(m.modH) + QStringLiteral("mm"),
             12, kSummary);
    }

    void steelPanel(double x0) {
        const double yT = 210 + g;
        text(x0 + sw / 2, 112, QStringLiteral("LED 钢结构示意图") + upright(), 17, kTube);
        const double tw = p.tubeW * s;
        for (int i = 0; i < p.htubes; ++i) {
            // Spreads the tubes so that the first lies flush with the top edge and the last with
            // the bottom edge. With sh 268.9, tw 2.8 and three tubes the offsets are 0, 133.05 and
            // 266.1. A single tube is centred, as the general formula would divide by zero.
            const double o = p.htubes == 1 ? (sh - tw) / 2 : i * (sh - tw) / (p.htubes - 1);
            rect(x0, yT + o, sw, tw, kTube);
        }
        const int n = m.vtubeCount;
        for (int i = 0; i < n; ++i) {
            const double o = n == 1 ? (sw - tw) / 2 : i * (sw - tw) / (n - 1);
            rect(x0 + o, yT, tw, sh, kTube);
            line(x0 + o + tw / 2, yT, x0 + o + tw / 2, yT + sh, kCentreLine, true);
        }
        if (!m.embedded) {
            // The four bars lie inside the border, so their outer edges match the outer size given
            // by the dimensions.
            const double fw = p.frameW * s;
            rect(x0 - g, 210, sw + 2 * g, fw, kModuleRed);
            rect(x0 - g, yT + sh + g - fw, sw + 2 * g, fw, kModuleRed);
            rect(x0 - g, 210, fw, sh + 2 * g, kModuleRed);
            rect(x0 + sw + g - fw, 210, fw, sh + 2 * g, kModuleRed);
        }
        if (n > 1) {
            // The marks divide the whole display width into n - 1 equal parts, just as m.span
            // does, so each label fits its arrow. The default 23 tubes give a pitch of 22.4 units
            // for 320 mm.
            const double pitch = sw / (n - 1);
            const auto spanAt = [&](int k) {
                horizontal(x0 + k * pitch, x0 + (k + 1) * pitch, yT, yT - 19, fmt(m.span), 10);
            };
            // Below 35 units neighbouring labels would run into each other, so just the first and
            // the last span are marked. With two tubes these are the same span, and the second
            // call is skipped.
            if (pitch >= 35) {
                for (int k = 0; k <= n - 2; ++k)
                    spanAt(k);
            } else {
                spanAt(0);
                if (n - 2 > 0) spanAt(n - 2);
            }
        }
        dimensions(x0, !m.embedded);
        text(x0 + sw / 2, yT + sh + g + 34,
             QStringLiteral("竖管 ") + QString::number(n) + QStringLiteral(" 根 / 横管 ") + QString::number(p.htubes) +
                 QStringLiteral(" 根 · ") + fmt(p.tubeW) + QStringLiteral("×") + fmt(p.tubeH) + QStringLiteral("mm"),
             12, kSummary);
    }

    // The display size, then the outer size where the panel shows it.
    void dimensions(double x0, bool outer) {
        const double yT = 210 + g;
        horizontal(x0, x0 + sw, yT, 174, fmt(m.screenW));
        vertical(yT, yT + sh, x0 + sw, x0 + sw + g + 34, fmt(m.screenH));
        if (!outer) return;
        horizontal(x0 - g, x0 + sw + g, 210, 140, fmt(m.outerW));
        vertical(210, yT + sh + g, x0 + sw + g, x0 + sw + g + 102, fmt(m.outerH));
    }

    // Both references point into the caller's model, so a StructureView must not outlive it.
    const DrawModel &m;
    const DrawParams &p;
    QString view;
    // Created before the constructor body runs, which already writes the page size into it.
    std::shared_ptr<DrawDoc> doc = std::make_shared<DrawDoc>();
    double s = 0;
    double sw = 0;
    double sh = 0;
    double g = 0;
};

}  // namespace

// The temporary view lives until render returns; the document survives it through the shared
// pointer.
DrawDocPtr renderDrawing(const DrawModel &model, const QString &view) { return StructureView(model, view).render(); }

}  // namespace drawing
