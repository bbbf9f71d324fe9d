#pragma once

// The QPalette that stock Qt widgets (scroll bars, line edits, tooltips, file
// dialogs) take from a Theme, so that they match the kit's own controls.
#include "app/theme/theme.h"

#include <QPalette>

QPalette paletteFor(const Theme &theme);
