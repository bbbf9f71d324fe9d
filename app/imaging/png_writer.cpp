#include "app/imaging/png_writer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <zlib.h>

#include <algorithm>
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

// Row y of the picture as PNG bytes: the Up filter byte, then each RGB byte
// minus the one above it (nothing above the first row).
void filterRow(const QImage &image, int y, uchar *line) {
    const int width = image.width();
    const auto *current = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    line[0] = kUpFilter;
    uchar *out = line + 1;
    if (y == 0) {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = uchar(qRed(current[x]));
            out[1] = uchar(qGreen(current[x]));
            out[2] = uchar(qBlue(current[x]));
        }
        return;
    }
    const auto *above = reinterpret_cast<const QRgb *>(image.constScanLine(y - 1));
    for (int x = 0; x < width; ++x, out += 3) {
        out[0] = uchar(qRed(current[x]) - qRed(above[x]));
        out[1] = uchar(qGreen(current[x]) - qGreen(above[x]));
        out[2] = uchar(qBlue(current[x]) - qBlue(above[x]));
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

void compressStrip(const QImage &image, int level, Strip &strip) {
    const qsizetype lineBytes = qsizetype(image.width()) * 3 + 1;
    std::vector<uchar> line(static_cast<size_t>(lineBytes));
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    // The end of the rows before this strip, as a single stream would still
    // see them: the strips then compress as well as one stream.
    if (strip.firstRow > 0) {
        const int rows = int(std::min<qsizetype>((kWindowBytes + lineBytes - 1) / lineBytes, strip.firstRow));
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

}  // namespace

QByteArray encodeOpaquePng(const QImage &source, int zlibLevel, QThreadPool *pool) {
    if (source.isNull() || zlibLevel < 0 || zlibLevel > 9) return {};
    const bool direct = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32 ||
                        source.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage image = direct ? source : source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return {};
    const qsizetype lineBytes = qsizetype(image.width()) * 3 + 1;
    const int rowsPerStrip = int(std::max<qsizetype>(1, kStripBytes / lineBytes));

    std::vector<Strip> strips;
    for (int y = 0; y < image.height(); y += rowsPerStrip) {
        Strip strip;
        strip.firstRow = y;
        strip.endRow = std::min(image.height(), y + rowsPerStrip);
        strips.push_back(std::move(strip));
    }
    const auto compress = [&image, zlibLevel](Strip &strip) { compressStrip(image, zlibLevel, strip); };
    if (pool && strips.size() > 1)
        QtConcurrent::blockingMap(pool, strips, compress);
    else
        std::for_each(strips.begin(), strips.end(), compress);

    QByteArray idat = zlibHeader(zlibLevel);
    qsizetype total = idat.size() + 4;
    for (const Strip &strip : strips) {
        if (!strip.ok) return {};
        total += strip.deflated.size();
    }
    idat.reserve(total);
    uLong adler = adler32(0, nullptr, 0);
    for (Strip &strip : strips) {
        idat.append(strip.deflated);
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.inputBytes));
        strip.deflated = QByteArray();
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

}  // namespace imaging
