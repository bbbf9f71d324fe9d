// The video project file: decode, and whatever decodes must encode and
// decode again to the same bytes.
#include "app/effect/project.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const effect::VideoProject project = effect::VideoProject::decode(bytes);
        const QByteArray again = project.encode();
        if (effect::VideoProject::decode(again).encode() != again) __builtin_trap();
    } catch (const effect::ProjectFormatError &) {
    }
    return 0;
}
