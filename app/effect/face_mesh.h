#pragma once

// A screen's face mapped into its layer: the grid of face points, and the
// rasteriser that fills its textured triangles straight into the layer's
// pixels. It gives the pixels the raster painter gives an aliased polygon
// filled with a bilinear, tiled texture brush (its scan converter's pixel
// centre rule, its fixed-point texture stepping and its 8-bit weights), at a
// cost that follows the pixels covered: a triangle that covers no pixel
// centre is dropped after a few integer comparisons, where the painter spends
// a whole polygon fill on it.
#include "app/effect/model.h"

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QTransform>

#include <array>
#include <vector>

namespace effect {

// The face as nx × ny cells in layer pixels. Cell (k, j) spans face points
// u = k / nx .. (k + 1) / nx and v = j / ny .. (j + 1) / ny, and is drawn as
// the triangles of its corners 0, 1, 2 and 0, 2, 3, in the face order (left,
// top), (right, top), (right, bottom), (left, bottom).
struct FaceMesh {
    int nx = 0;
    int ny = 0;
    int textureWidth = 0;   // TW: the face picture without its one-pixel border
    int textureHeight = 0;  // TH
    QPolygonF nodes;        // (ny + 1) rows of (nx + 1), layer pixels

    QPointF node(int k, int j) const { return nodes[j * (nx + 1) + k]; }
    // Where face point (k / nx, j / ny) samples the padded face picture.
    QPointF texturePoint(int k, int j) const {
        return {double(k) / nx * textureWidth + 1, double(j) / ny * textureHeight + 1};
    }
    // The two triangles of cell (k, j): texture points and layer points.
    std::array<std::array<QPointF, 3>, 2> cellTextureTriangles(int k, int j) const;
    std::array<std::array<QPointF, 3>, 2> cellLayerTriangles(int k, int j) const;

    // Nodes on the 26.6 grid the painter rounds polygon points to, and the
    // lowest and highest of them over each run of cells of a row, so that a
    // band passes over the runs it cannot touch.
    std::vector<std::array<int, 2>> fixedNodes;
    std::vector<std::array<int, 2>> runRows;  // per (j, run): lowest and highest fixed y
    int runs = 0;                             // runs per row of cells
};

// The cells of one run share one row bound.
inline constexpr int kFaceMeshRunCells = 32;

// The face grid of a screen: one cell for a flat face, else nx = max(3 × cols,
// 16) by ny = max(2 × rows, 4) cells. toLayer maps scene points to the layer.
FaceMesh faceMesh(const ScreenConfig &screen, const QTransform &toLayer, int TW, int TH);

// Hands a mesh's buffers to the next faceMesh on this thread.
void recycleFaceMesh(FaceMesh &&mesh);
// Frees the buffers this thread keeps for its next mesh.
void releaseFaceMeshBuffers();

// The rows [top, bottom) of a layer of `size` pixels (premultiplied ARGB at
// `bits`): every covered pixel takes the texture sample, replacing what was
// there. `texture` is the padded face picture (TW + 2 by TH + 2,
// premultiplied ARGB). Reads only the mesh and the texture, so bands of one
// layer paint in parallel.
void paintFaceMesh(const FaceMesh &mesh, const QImage &texture, uchar *bits, qsizetype bytesPerLine, QSize size,
                   int top, int bottom);

// Tests compare the rasteriser with the painter's own triangle fill: while
// set, every render paints its faces with this instead of paintFaceMesh.
using FaceMeshPainter = void (*)(const FaceMesh &mesh, const QImage &texture, uchar *bits, qsizetype bytesPerLine,
                                 QSize size, int top, int bottom);
void setFaceMeshPainterForTesting(FaceMeshPainter painter);
FaceMeshPainter faceMeshPainter();

}  // namespace effect
