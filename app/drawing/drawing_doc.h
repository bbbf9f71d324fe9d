#pragma once

// The structure views of a drawing model: "combined" (module layout and
// steel structure side by side), "steel", and the module layout for any
// other key.
#include "app/drawing/model.h"
#include "app/drawing/ops.h"

namespace drawing {

DrawDocPtr renderDrawing(const DrawModel &model, const QString &view);

}  // namespace drawing
