// Our own PNG writer: what it writes decodes to exactly the picture it was
// given, at every level and with either deflate, across strip boundaries,
// and the bytes do not depend on how many threads compressed the strips.
#include "support/test_registry.h"
#include "app/imaging/png_writer.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>

#include <cstring>

using namespace imaging;

namespace {

QImage noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// Flat areas, hard edges and gradients, as a drawing or a scene has them.
QImage drawing(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if ((x / 7 + y / 5) % 11 == 0)
                row[x] = qRgb(x % 256, y % 256, (x + y) % 256);
            else if (x % 97 == 0 || y % 89 == 0)
                row[x] = qRgb(34, 136, 34);
        }
    }
    return image;
}

constexpr int kFast = -1;

}  // namespace

class PngWriterTest : public QObject {
    Q_OBJECT

private slots:
    void decodesToTheSamePixels_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("level");  // kFast: igzip
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(QColor(1, 2, 3));
        QTest::newRow("1 x 1") << one << kPngDefaultLevel;
        QTest::newRow("noise, odd width") << noise(333, 131, 7) << kPngFastLevel;
        // Wide rows: a strip holds a few dozen of them, so the picture spans
        // many strips, each primed with the one before.
        QTest::newRow("many strips, fast") << drawing(4001, 700) << kPngFastLevel;
        QTest::newRow("many strips, default") << drawing(4001, 700) << kPngDefaultLevel;
        QTest::newRow("many strips, stored") << noise(3000, 300, 3) << 0;
        QTest::newRow("one row per strip") << drawing(200000, 3) << kPngDefaultLevel;
        QTest::newRow("opaque premultiplied")
            << drawing(640, 360).convertToFormat(QImage::Format_ARGB32_Premultiplied) << kPngFastLevel;
        QTest::newRow("other format") << noise(50, 40, 9).convertToFormat(QImage::Format_RGB888) << kPngFastLevel;
        QTest::newRow("igzip, 1 x 1") << one << kFast;
        QTest::newRow("igzip, noise, many strips") << noise(3000, 300, 3) << kFast;
        QTest::newRow("igzip, many strips") << drawing(4001, 700) << kFast;
        QTest::newRow("igzip, one row per strip") << drawing(200000, 3) << kFast;
        QTest::newRow("igzip, other format") << noise(50, 40, 9).convertToFormat(QImage::Format_RGB888) << kFast;
        // Rows are filtered several pixels at a time: widths around the
        // steps, where the last pixels are done one by one.
        for (const int width : {2, 7, 8, 9, 11, 12, 13})
            QTest::addRow("noise, %d wide", width) << noise(width, 9, quint32(width)) << kFast;
    }

    void decodesToTheSamePixels() {
        QFETCH(QImage, image);
        QFETCH(int, level);
        const auto encode = [&](QThreadPool *pool) {
            return level == kFast ? encodeOpaquePngFast(image, pool) : encodeOpaquePng(image, level, pool);
        };
        const QByteArray png = encode(nullptr);
        QImage back = QImage::fromData(png, "png");
        QVERIFY(!back.isNull());
        QCOMPARE(back.size(), image.size());
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(back.dotsPerMeterX(), image.dotsPerMeterX());

        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QCOMPARE(encode(&pool), png);
    }

    void compressesFlatPictures() {
        const QImage image = drawing(4001, 700);
        const qsizetype fast = encodeOpaquePng(image, kPngFastLevel).size();
        const qsizetype standard = encodeOpaquePng(image, kPngDefaultLevel).size();
        // 8.4 MB of raw rows.
        QVERIFY2(fast < 1'000'000, qPrintable(QString::number(fast)));
        QVERIFY(standard < fast);
        QVERIFY(encodeOpaquePngFast(image).size() < 1'000'000);
    }

    void reusedStripsGiveTheSameBytes_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("changedTop");
        QTest::addColumn<int>("changedBottom");
        // 1920 wide: 91 rows a strip.
        QTest::newRow("a band in the middle") << QSize(1920, 1080) << 336 << 684;
        QTest::newRow("the first rows") << QSize(1920, 1080) << 0 << 5;
        QTest::newRow("the last rows") << QSize(1920, 1080) << 1070 << 1080;
        QTest::newRow("across a strip's start") << QSize(1920, 1080) << 90 << 93;
        QTest::newRow("the last row before a strip") << QSize(1920, 1080) << 181 << 182;
        QTest::newRow("odd size") << QSize(1333, 751) << 200 << 460;
        QTest::newRow("nothing") << QSize(1920, 1080) << 0 << 0;
    }

    // A video frame that differs from an earlier one only in some rows
    // takes the earlier strips of the others: its bytes must be exactly
    // those of a fresh encoding of it, which decodes to it, and the rows the
    // writer says it does not read must indeed not matter.
    void reusedStripsGiveTheSameBytes() {
        QFETCH(QSize, size);
        QFETCH(int, changedTop);
        QFETCH(int, changedBottom);
        const QImage earlier = drawing(size.width(), size.height());
        const FastPng first = encodeOpaquePngFastReusing(earlier, nullptr, changedTop, changedBottom);
        QVERIFY(first.strips);
        QCOMPARE(QImage::fromData(first.png, "png").convertToFormat(QImage::Format_RGB32), earlier);

        QImage later = earlier;
        const QImage band = noise(size.width(), std::max(1, changedBottom - changedTop), 11);
        for (int y = changedTop; y < changedBottom; ++y)
            std::memcpy(later.scanLine(y), band.constScanLine(y - changedTop), size_t(later.bytesPerLine()));
        const auto [readFirst, readEnd] = fastPngRowsRead(size, changedTop, changedBottom);
        QVERIFY(readFirst <= changedTop || changedTop == changedBottom);
        QVERIFY(readEnd >= changedBottom);
        QImage unread = later;
        const QImage other = noise(size.width(), size.height(), 5);
        for (int y = 0; y < size.height(); ++y) {
            if (y < readFirst || y >= readEnd)
                std::memcpy(unread.scanLine(y), other.constScanLine(y), size_t(unread.bytesPerLine()));
        }
        const QByteArray fresh = encodeOpaquePngFastReusing(later, nullptr, changedTop, changedBottom).png;
        QCOMPARE(QImage::fromData(fresh, "png").convertToFormat(QImage::Format_RGB32), later);
        QCOMPARE(encodeOpaquePngFastReusing(unread, first.strips, changedTop, changedBottom).png, fresh);
        // Strips of a picture of another size, or laid out for other rows,
        // are not taken.
        const FastPng small = encodeOpaquePngFastReusing(drawing(640, 360), nullptr, 0, 0);
        QCOMPARE(encodeOpaquePngFastReusing(later, small.strips, 0, 0).png, encodeOpaquePngFast(later));
        if (changedTop < changedBottom) {
            QCOMPARE(encodeOpaquePngFastReusing(later, first.strips, 0, 0).png, encodeOpaquePngFast(later));
        }
    }

    void refusesWhatItCannotWrite() {
        QVERIFY(encodeOpaquePng(QImage(), kPngDefaultLevel).isEmpty());
        QVERIFY(encodeOpaquePng(noise(4, 4, 1), -1).isEmpty());
        QVERIFY(encodeOpaquePng(noise(4, 4, 1), 10).isEmpty());
        QVERIFY(encodeOpaquePngFast(QImage()).isEmpty());
    }
};

REGISTER_TEST(PngWriterTest)
TEST_MAIN(QGuiApplication)

#include "test_png_writer.moc"
