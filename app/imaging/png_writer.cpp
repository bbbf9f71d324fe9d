#include "app/imaging/png_writer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// Raw bytes (filter byte and RGB) per strip: large enough that priming and
// the flush at its end cost nothing measurable, small enough that a few
// strips per thread in flight stay far below the picture.
constexpr qsizetype kStripBytes = qsizetype(1) << 19;
// deflate looks back at most this far.
constexpr qsizetype kWindowBytes = 32768;
constexpr uchar kUpFilter = 2;

// A filtered row: the filter byte, then RGB.
qsizetype filteredRowBytes(int width) { return qsizetype(width) * 3 + 1; }

// How many rows of that size a strip holds.
int rowsPerStrip(qsizetype lineBytes) { return int(std::max<qsizetype>(1, kStripBytes / lineBytes)); }

// One deflated strip: raw deflate data ending on a byte boundary (a sync
// flush; the last strip ends the stream), and the Adler-32 of its input.
struct Strip {
    int firstRow = 0;
    int endRow = 0;
    QByteArray deflated;
    uLong adler = 0;
    qsizetype inputBytes = 0;
    bool ok = false;
};

// The four bytes of c minus those of a, each on its own (no borrow crosses
// into the next byte).
quint32 byteDifferences(quint32 c, quint32 a) {
    constexpr quint32 high = 0x80808080u;
    return ((c | high) - (a & ~high)) ^ ((c ^ ~a) & high);
}

// A pixel's red, green and blue as the low three bytes in memory order.
quint32 rgbBytes(QRgb pixel) { return __builtin_bswap32(pixel) >> 8; }

// The RGB bytes of `width` pixels, each minus the one above it (`above` may
// be a row of zeros). Two pixels at a time go out as one 8-byte store whose
// last two bytes the next pair overwrites: byte stores would double the time
// of this loop, which without the vector form below is most of the fast
// writer's time.
void filterPixelsPortable(const QRgb *current, const QRgb *above, int width, uchar *out) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 2 < width; x += 2, out += 6) {
            const quint64 pair = quint64(rgbBytes(byteDifferences(current[x], above[x]))) |
                                 quint64(rgbBytes(byteDifferences(current[x + 1], above[x + 1]))) << 24;
            std::memcpy(out, &pair, sizeof pair);
        }
    }
    for (; x < width; ++x, out += 3) {
        const quint32 p = rgbBytes(byteDifferences(current[x], above[x]));
        out[0] = uchar(p);
        out[1] = uchar(p >> 8);
        out[2] = uchar(p >> 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same bytes four pixels at a time: one byte subtraction and one shuffle
// that drops alpha and puts red first. Each 16-byte store runs 4 bytes past
// its pixels, which the next four overwrite; the last pixels, where that
// would pass the end of the row, go the portable way.
__attribute__((target("ssse3"))) void filterPixelsSsse3(const QRgb *current, const QRgb *above, int width, uchar *out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 8 <= width; x += 4, out += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(current + x));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(_mm_sub_epi8(c, a), order));
    }
    filterPixelsPortable(current + x, above + x, width - x, out);
}
#endif

void filterPixels(const QRgb *current, const QRgb *above, int width, uchar *out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        filterPixelsSsse3(current, above, width, out);
        return;
    }
#endif
    filterPixelsPortable(current, above, width, out);
}

// Row y of the picture as PNG bytes: the Up filter byte, then each RGB byte
// minus the one above it (nothing above the first row).
void filterRow(const QImage &image, int y, uchar *line) {
    const auto *current = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    line[0] = kUpFilter;
    if (y > 0) {
        filterPixels(current, reinterpret_cast<const QRgb *>(image.constScanLine(y - 1)), image.width(), line + 1);
    } else {
        const std::vector<QRgb> zeros(size_t(image.width()), 0);
        filterPixels(current, zeros.data(), image.width(), line + 1);
    }
}

// Feeds `length` bytes to deflate, growing `out` as it fills.
bool deflateInto(z_stream &stream, QByteArray &out, const uchar *data, qsizetype length, int flush) {
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = uInt(length);
    for (;;) {
        if (stream.avail_out == 0) {
            const qsizetype used = out.size();
            out.resize(std::max<qsizetype>(used * 2, 4096));
            stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            stream.avail_out = uInt(out.size() - used);
        }
        const int result = deflate(&stream, flush);
        if (result == Z_STREAM_END) return true;
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        // Done with this input once deflate has room to spare: for a flush,
        // that means everything it holds has been written out.
        if (stream.avail_in == 0 && stream.avail_out > 0 && flush != Z_FINISH) return true;
    }
}

// How many rows before the strip fill deflate's window: the strips then
// compress as well as one stream.
int primingRows(const Strip &strip, qsizetype lineBytes) {
    return int(std::min<qsizetype>((kWindowBytes + lineBytes - 1) / lineBytes, strip.firstRow));
}

void compressStrip(const QImage &image, int level, Strip &strip) {
    const qsizetype lineBytes = filteredRowBytes(image.width());
    std::vector<uchar> line(static_cast<size_t>(lineBytes));
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    // The end of the rows before this strip, as a single stream would still
    // see them.
    if (strip.firstRow > 0) {
        const int rows = primingRows(strip, lineBytes);
        std::vector<uchar> window(size_t(rows * lineBytes));
        for (int i = 0; i < rows; ++i)
            filterRow(image, strip.firstRow - rows + i, window.data() + size_t(i * lineBytes));
        const qsizetype keep = std::min<qsizetype>(kWindowBytes, qsizetype(window.size()));
        if (deflateSetDictionary(&stream, window.data() + window.size() - size_t(keep), uInt(keep)) != Z_OK) {
            deflateEnd(&stream);
            return;
        }
    }
    const qsizetype raw = (strip.endRow - strip.firstRow) * lineBytes;
    strip.deflated.resize(std::max<qsizetype>(raw / 16, 4096));
    stream.next_out = reinterpret_cast<Bytef *>(strip.deflated.data());
    stream.avail_out = uInt(strip.deflated.size());
    uLong adler = adler32(0, nullptr, 0);
    bool ok = true;
    const bool last = strip.endRow == image.height();
    for (int y = strip.firstRow; y < strip.endRow && ok; ++y) {
        filterRow(image, y, line.data());
        adler = adler32(adler, line.data(), uInt(lineBytes));
        const int flush = y + 1 < strip.endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        ok = deflateInto(stream, strip.deflated, line.data(), lineBytes, flush);
    }
    strip.deflated.resize(qsizetype(stream.total_out));
    strip.deflated.squeeze();
    deflateEnd(&stream);
    strip.adler = adler;
    strip.inputBytes = raw;
    strip.ok = ok;
}

// What igzip needs for a strip, kept from one strip to the next when they
// run one after another: its stream state alone is about 100 KB.
struct FastDeflater {
    isal_zstream stream{};
    std::vector<uint8_t> levelBuffer = std::vector<uint8_t>(ISAL_DEF_LVL2_DEFAULT);
    std::vector<uchar> window;  // the priming rows, filtered
    std::vector<uchar> line;
};

// igzip's level 2: as fast as its level 1 on our pictures and a little
// smaller, below zlib's level 1 on moving scene frames.
constexpr uint32_t kFastLevel = 2;

// Hands `length` bytes to igzip, growing `out` whenever it fills. igzip ends
// a block where its output fills, so `out` must start at a size that depends
// on the strip alone, for the bytes to be the same on every thread.
bool igzipInto(isal_zstream &stream, QByteArray &out, uchar *data, qsizetype length, bool end) {
    stream.next_in = data;
    stream.avail_in = uint32_t(length);
    for (;;) {
        if (stream.avail_out == 0) {
            const qsizetype used = out.size();
            out.resize(used * 2);
            stream.next_out = reinterpret_cast<uint8_t *>(out.data() + used);
            stream.avail_out = uint32_t(out.size() - used);
        }
        const uint32_t written = stream.total_out;
        const uint32_t left = stream.avail_in;
        if (isal_deflate(&stream) != COMP_OK) return false;
        if (end ? stream.internal_state.state == ZSTATE_END : stream.avail_in == 0 && stream.avail_out > 0) return true;
        if (stream.avail_out > 0 && stream.total_out == written && stream.avail_in == left)
            return false;  // no progress: never loop for ever
    }
}

void compressStripFast(const QImage &image, FastDeflater &deflater, Strip &strip) {
    const qsizetype lineBytes = filteredRowBytes(image.width());
    isal_zstream &stream = deflater.stream;
    isal_deflate_init(&stream);
    stream.level = kFastLevel;
    stream.level_buf = deflater.levelBuffer.data();
    stream.level_buf_size = uint32_t(deflater.levelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    if (const int priming = primingRows(strip, lineBytes); priming > 0) {
        deflater.window.resize(size_t(qsizetype(priming) * lineBytes));
        for (int i = 0; i < priming; ++i)
            filterRow(image, strip.firstRow - priming + i, deflater.window.data() + size_t(qsizetype(i) * lineBytes));
        const qsizetype keep = std::min<qsizetype>(kWindowBytes, qsizetype(deflater.window.size()));
        if (isal_deflate_set_dict(&stream, deflater.window.data() + deflater.window.size() - size_t(keep),
                                  uint32_t(keep)) != COMP_OK)
            return;
    }
    const qsizetype raw = (strip.endRow - strip.firstRow) * lineBytes;
    strip.deflated = QByteArray(std::max<qsizetype>(raw / 16, 4096), Qt::Uninitialized);
    stream.next_out = reinterpret_cast<uint8_t *>(strip.deflated.data());
    stream.avail_out = uint32_t(strip.deflated.size());
    deflater.line.resize(size_t(lineBytes));
    uint32_t adler = 1;
    const bool last = strip.endRow == image.height();
    for (int y = strip.firstRow; y < strip.endRow; ++y) {
        filterRow(image, y, deflater.line.data());
        adler = isal_adler32(adler, deflater.line.data(), uint64_t(lineBytes));
        const bool lastRow = y + 1 == strip.endRow;
        stream.end_of_stream = lastRow && last ? 1 : 0;
        stream.flush = lastRow && !last ? SYNC_FLUSH : NO_FLUSH;  // the next strip starts on a byte
        if (!igzipInto(stream, strip.deflated, deflater.line.data(), lineBytes, lastRow && last)) return;
    }
    strip.deflated.resize(qsizetype(stream.total_out));
    strip.deflated.squeeze();
    strip.adler = adler;
    strip.inputBytes = raw;
    strip.ok = true;
}

void appendU32(QByteArray &out, quint32 value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data) {
    appendU32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    appendU32(out,
              quint32(crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(out.size() - start))));
}

// The two bytes before the deflate data, as zlib itself writes them for
// that level.
QByteArray zlibHeader(int level) {
    const quint32 levelFlag = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    quint32 header = (0x78u << 8) | (levelFlag << 6);
    header += 31 - header % 31;
    const char bytes[2] = {char(header >> 8), char(header & 0xff)};
    return QByteArray(bytes, 2);
}

// The picture in a format whose rows filterRow reads, or a null image.
QImage opaqueRows(const QImage &source) {
    const bool direct = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32 ||
                        source.format() == QImage::Format_ARGB32_Premultiplied;
    return direct ? source : source.convertToFormat(QImage::Format_RGB32);
}

// Strips of rows [first, end), each as tall as a strip's bytes allow.
void appendStrips(std::vector<Strip> &strips, int first, int end, int rows) {
    for (int y = first; y < end; y += rows) {
        Strip strip;
        strip.firstRow = y;
        strip.endRow = std::min(end, y + rows);
        strips.push_back(std::move(strip));
    }
}

std::vector<Strip> stripsOf(QSize size) {
    std::vector<Strip> strips;
    appendStrips(strips, 0, size.height(), rowsPerStrip(filteredRowBytes(size.width())));
    return strips;
}

// The strips of a picture whose rows [changedTop, changedBottom) change from
// one picture to the next: the strips before start at the top, those after
// start where nothing they read changes, and the ones between hold the
// changed rows, so that as few unchanged rows as can be are compressed again.
std::vector<Strip> stripsAround(QSize size, int changedTop, int changedBottom) {
    const qsizetype lineBytes = filteredRowBytes(size.width());
    const int rows = rowsPerStrip(lineBytes);
    changedTop = std::clamp(changedTop, 0, size.height());
    changedBottom = std::clamp(changedBottom, changedTop, size.height());
    if (changedTop == changedBottom) return stripsOf(size);
    // A strip this far below the changed rows primes from none of them.
    const int clear = int((kWindowBytes + lineBytes - 1) / lineBytes) + 1;
    const int after = int(std::min<qint64>(size.height(), qint64(changedBottom) + clear));
    std::vector<Strip> strips;
    appendStrips(strips, 0, changedTop, rows);
    appendStrips(strips, changedTop, after, rows);
    appendStrips(strips, after, size.height(), rows);
    return strips;
}

// The file around the deflated strips; empty when one of them failed.
QByteArray assemblePng(const QImage &image, int zlibLevel, const std::vector<Strip> &strips) {
    QByteArray idat = zlibHeader(zlibLevel);
    qsizetype total = idat.size() + 4;
    for (const Strip &strip : strips) {
        if (!strip.ok) return {};
        total += strip.deflated.size();
    }
    idat.reserve(total);
    uLong adler = adler32(0, nullptr, 0);
    for (const Strip &strip : strips) {
        idat.append(strip.deflated);
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.inputBytes));
    }
    appendU32(idat, quint32(adler));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(idat.size() + 128);
    QByteArray header;
    appendU32(header, quint32(image.width()));
    appendU32(header, quint32(image.height()));
    header.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filtered rows, no interlace
    appendChunk(png, "IHDR", header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        appendU32(phys, quint32(image.dotsPerMeterX()));
        appendU32(phys, quint32(image.dotsPerMeterY()));
        phys.append(char(1));  // per metre
        appendChunk(png, "pHYs", phys);
    }
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// The igzip strips are written with zlib's header of its fastest level: the
// header only tells a reader how hard the writer tried.
constexpr int kFastHeaderLevel = 0;

// The rows whose bytes a strip's deflated data follows from: its own, those
// that prime it, and the one above those, which their Up filter reads.
std::pair<int, int> stripSourceRows(const Strip &strip, qsizetype lineBytes) {
    return {std::max(0, strip.firstRow - primingRows(strip, lineBytes) - 1), strip.endRow};
}

// Whether a strip must be compressed anew for rows [changedTop,
// changedBottom) that changed.
bool stripChanged(const Strip &strip, qsizetype lineBytes, int changedTop, int changedBottom) {
    const auto [top, bottom] = stripSourceRows(strip, lineBytes);
    return changedTop < changedBottom && changedTop < bottom && top < changedBottom;
}

// One thread's igzip state: a video export's worker writes hundreds of
// frames, and fresh buffers would cost it their page faults each time.
thread_local std::unique_ptr<FastDeflater> t_deflater;

FastDeflater &threadDeflater() {
    if (!t_deflater) t_deflater = std::make_unique<FastDeflater>();
    return *t_deflater;
}

}  // namespace

QByteArray encodeOpaquePng(const QImage &source, int zlibLevel, QThreadPool *pool) {
    if (source.isNull() || zlibLevel < 0 || zlibLevel > 9) return {};
    const QImage image = opaqueRows(source);
    if (image.isNull()) return {};
    std::vector<Strip> strips = stripsOf(image.size());
    const auto compress = [&image, zlibLevel](Strip &strip) { compressStrip(image, zlibLevel, strip); };
    if (pool && strips.size() > 1)
        QtConcurrent::blockingMap(pool, strips, compress);
    else
        std::for_each(strips.begin(), strips.end(), compress);
    return assemblePng(image, zlibLevel, strips);
}

QByteArray encodeOpaquePngFast(const QImage &source, QThreadPool *pool) {
    if (source.isNull()) return {};
    const QImage image = opaqueRows(source);
    if (image.isNull()) return {};
    std::vector<Strip> strips = stripsOf(image.size());
    if (pool && strips.size() > 1) {
        QtConcurrent::blockingMap(pool, strips, [&image](Strip &strip) {
            auto deflater = std::make_unique<FastDeflater>();
            compressStripFast(image, *deflater, strip);
        });
    } else {
        for (Strip &strip : strips)
            compressStripFast(image, threadDeflater(), strip);
    }
    return assemblePng(image, kFastHeaderLevel, strips);
}

struct FastPngStrips {
    QSize size;
    std::vector<Strip> strips;
};

void releaseFastPngBuffers() { t_deflater.reset(); }

std::pair<int, int> fastPngRowsRead(QSize size, int changedTop, int changedBottom) {
    const qsizetype lineBytes = filteredRowBytes(size.width());
    int first = size.height();
    int end = 0;
    for (const Strip &strip : stripsAround(size, changedTop, changedBottom)) {
        if (!stripChanged(strip, lineBytes, changedTop, changedBottom)) continue;
        const auto [top, bottom] = stripSourceRows(strip, lineBytes);
        first = std::min(first, top);
        end = std::max(end, bottom);
    }
    return first < end ? std::pair{first, end} : std::pair{0, 0};
}

FastPng encodeOpaquePngFastReusing(const QImage &source, const std::shared_ptr<const FastPngStrips> &earlier,
                                   int changedTop, int changedBottom) {
    if (source.isNull()) return {};
    const QImage image = opaqueRows(source);
    if (image.isNull()) return {};
    auto kept = std::make_shared<FastPngStrips>();
    kept->size = image.size();
    kept->strips = stripsAround(image.size(), changedTop, changedBottom);
    const auto sameRows = [](const Strip &a, const Strip &b) {
        return a.firstRow == b.firstRow && a.endRow == b.endRow;
    };
    const bool comparable = earlier && earlier->size == image.size() &&
                            std::equal(kept->strips.cbegin(), kept->strips.cend(), earlier->strips.cbegin(),
                                       earlier->strips.cend(), sameRows);
    const qsizetype lineBytes = filteredRowBytes(image.width());
    for (std::size_t i = 0; i < kept->strips.size(); ++i) {
        Strip &strip = kept->strips[i];
        if (comparable && !stripChanged(strip, lineBytes, changedTop, changedBottom) && earlier->strips[i].ok)
            strip = earlier->strips[i];
        else
            compressStripFast(image, threadDeflater(), strip);
    }
    FastPng out;
    out.png = assemblePng(image, kFastHeaderLevel, kept->strips);
    if (!out.png.isEmpty()) out.strips = std::move(kept);
    return out;
}

}  // namespace imaging
