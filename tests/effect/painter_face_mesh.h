#pragma once

// The face mesh drawn the way the renderer drew it before it rasterised its
// triangles itself: every triangle one aliased polygon fill of the painter
// with a bilinear texture brush mapped onto it. The tests render references
// with it and hold the rasteriser to them.
#include "app/effect/face_mesh.h"

namespace effect {

void paintFaceMeshWithPainter(const FaceMesh &mesh, const QImage &texture, uchar *bits, qsizetype bytesPerLine,
                              QSize size, int top, int bottom);

}  // namespace effect
