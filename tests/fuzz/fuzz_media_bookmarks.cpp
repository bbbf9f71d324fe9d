// The host's media bookmarks: a bookmark text as the renderer hands it in.
#include "runner/media_bookmarks.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static MediaBookmarks bookmarks;
    const QString bookmark = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto opened = bookmarks.open(bookmark)) bookmarks.close(opened->token);
    return 0;
}
