/*
 * Paints a face mesh into rows of a caller's pixel buffer, two triangles per cell. The entry
 * function wraps the buffer in a painter and walks the cells row by row; each triangle that may
 * touch the rows gets its own affine map from texture to layer, carried by the brush. Collapsed
 * triangles are dropped before the map is used.
 */
#include "effect/painter_face_mesh.h"

#include <QBrush>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace effect {

namespace {

// Smallest accepted source determinant, which is twice the triangle's area; affineFor divides by
// it.
constexpr double kMinDeterminant = 0.0001;

// Solves the map that takes s[i] to d[i]. With s (0,0), (10,0), (0,10) and d (5,5), (25,5),
// (5,35), det is 100, a is 2, dd is 3, b and c are 0, and the shift is (5, 5).
QTransform affineFor(const std::array<QPointF, 3> &s, const std::array<QPointF, 3> &d, double det) {
    const double a = ((d[1].x() - d[0].x()) * (s[2].y() - s[0].y()) - (d[2].x() - d[0].x()) * (s[1].y() - s[0].y())) /
                     det;
    const double b = ((d[1].y() - d[0].y()) * (s[2].y() - s[0].y()) - (d[2].y() - d[0].y()) * (s[1].y() - s[0].y())) /
                     det;
    const double c = ((d[2].x() - d[0].x()) * (s[1].x() - s[0].x()) - (d[1].x() - d[0].x()) * (s[2].x() - s[0].x())) /
                     det;
    const double dd = ((d[2].y() - d[0].y()) * (s[1].x() - s[0].x()) - (d[1].y() - d[0].y()) * (s[2].x() - s[0].x())) /
                      det;
    const double tx = d[0].x() - a * s[0].x() - c * s[0].y();
    const double ty = d[0].y() - b * s[0].x() - dd * s[0].y();
    return QTransform(a, b, c, dd, tx, ty);
}

void drawTriangle(QPainter &painter, const QBrush &texture, const std::array<QPointF, 3> &src,
                  const std::array<QPointF, 3> &dst) {
    const double det = (src[1].x() - src[0].x()) * (src[2].y() - src[0].y()) -
                       (src[2].x() - src[0].x()) * (src[1].y() - src[0].y());
    if (det == 0 || std::abs(det) < kMinDeterminant) return;
    const double area = (dst[1].x() - dst[0].x()) * (dst[2].y() - dst[0].y()) -
                        (dst[2].x() - dst[0].x()) * (dst[1].y() - dst[0].y());
    // Written as a negated test so that a NaN area is skipped too.
    if (!(std::abs(area) > 1e-9)) return;
    QBrush brush = texture;
    brush.setTransform(affineFor(src, dst, det));
    painter.setBrush(brush);
    const QPointF points[3] = {dst[0], dst[1], dst[2]};
    painter.drawPolygon(points, 3);
}

}  // namespace

void paintFaceMeshWithPainter(const FaceMesh &mesh, const QImage &texture, uchar *bits, qsizetype bytesPerLine,
                              QSize size, int top, int bottom) {
    // Wraps the buffer without copying, so bits must stay valid throughout and hold size.height()
    // rows of bytesPerLine.
    QImage layer(bits, size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&layer);
    // Rows top to bottom - 1 are painted; bottom itself is excluded.
    p.setClipRect(QRect(0, top, size.width(), bottom - top));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setPen(Qt::NoPen);
    // Replaces pixels, alpha included, so translucent texture does not blend with what the buffer
    // held.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QBrush brush(texture);
    for (int j = 0; j < mesh.ny; ++j) {
        for (int k = 0; k < mesh.nx; ++k) {
            const auto src = mesh.cellTextureTriangles(k, j);
            const auto dst = mesh.cellLayerTriangles(k, j);
            for (int i = 0; i < 2; ++i) {
                const auto &d = dst[size_t(i)];
                // Aliased: a triangle covers the pixel centres it contains, so
                // one outside these rows (with a pixel of margin) paints nothing.
                const auto [low, high] = std::minmax({d[0].y(), d[1].y(), d[2].y()});
                if (high < top - 1 || low > bottom + 1) continue;
                drawTriangle(p, brush, src[size_t(i)], d);
            }
        }
    }
}

}  // namespace effect
