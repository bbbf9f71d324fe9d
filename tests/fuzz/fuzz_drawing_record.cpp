// The drawing record a cloud project holds, opened by the drawing screen's
// controller.
#include "app/drawing/drawing_error.h"
#include "app/drawing/screen/drawing_controller.h"
#include "tests/fuzz/fuzz_app.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::app();
    static drawing::DrawingController controller(nullptr);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        controller.openCloudDrawing(bytes);
        (void)controller.captureDrawing();
    } catch (const drawing::FormatError &) {
    }
    return 0;
}
