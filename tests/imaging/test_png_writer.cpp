// Our own PNG writer: what it writes decodes to exactly the picture it was
// given, at every level and with either deflate, across strip boundaries,
// and the bytes do not depend on how many threads compressed the strips.
#include "support/test_registry.h"
#include "app/imaging/png_writer.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>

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
