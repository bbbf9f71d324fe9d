// Pictures on reused buffers: laid out as QImage lays out its own, a buffer
// is reused only once no copy of its picture is left, it goes back to the
// thread that took it, and a thread keeps a bounded amount.
#include "support/test_registry.h"
#include "app/imaging/scratch_image.h"

#include <QPainter>
#include <QTest>

#include <future>
#include <thread>
#include <vector>

using namespace imaging;

Q_DECLARE_METATYPE(QImage::Format)

class ScratchImageTest : public QObject {
    Q_OBJECT

private slots:
    void laidOutAsQImageDoes_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("alpha, odd width") << QSize(3, 5) << QImage::Format_Alpha8;
        QTest::newRow("24 bits, odd width") << QSize(5, 4) << QImage::Format_RGB888;
        QTest::newRow("premultiplied") << QSize(1281, 7) << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("1 bit") << QSize(33, 2) << QImage::Format_Mono;
    }

    void laidOutAsQImageDoes() {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        const QImage own(size, format);
        for (int round = 0; round < 2; ++round) {  // fresh, then reused
            QImage image = scratchImage(size, format);
            QCOMPARE(image.size(), size);
            QCOMPARE(image.format(), format);
            QCOMPARE(image.bytesPerLine(), own.bytesPerLine());
            QCOMPARE(image.sizeInBytes(), own.sizeInBytes());
            image.fill(0);  // every byte of it writable
        }
        QVERIFY(scratchImage(QSize(0, 4), format).isNull());
        QVERIFY(scratchImage(QSize(4, -1), format).isNull());
    }

    void reusedOnlyOnceNoCopyIsLeft() {
        const QSize size(640, 480);
        QImage first = scratchImage(size, QImage::Format_ARGB32_Premultiplied);
        first.fill(Qt::red);
        const uchar *buffer = first.constBits();
        QImage kept = first;
        first = QImage();
        QImage second = scratchImage(size, QImage::Format_ARGB32_Premultiplied);
        QVERIFY(second.constBits() != buffer);
        second.fill(Qt::blue);
        QCOMPARE(kept.pixel(320, 240), qRgb(255, 0, 0));
        // A write through a copy leaves the picture alone, as with any QImage.
        QImage written = kept;
        written.fill(Qt::green);
        QCOMPARE(kept.pixel(0, 0), qRgb(255, 0, 0));
        kept = QImage();
        QImage third = scratchImage(size, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(third.constBits(), buffer);
        // Not for a picture much smaller than the buffer.
        const uchar *thirdBuffer = third.constBits();
        third = QImage();
        QVERIFY(scratchImage(QSize(64, 48), QImage::Format_ARGB32_Premultiplied).constBits() != thirdBuffer);
    }

    // A picture taken on a worker and let go of elsewhere goes back to the
    // worker; one that outlives its thread keeps its pixels.
    void backToTheThreadThatTookIt() {
        const QSize size(512, 512);
        std::promise<QImage> made;
        std::promise<void> dropped;
        std::promise<bool> reused;
        std::promise<QImage> last;
        std::thread worker([&] {
            QImage image = scratchImage(size, QImage::Format_RGB32);
            image.fill(Qt::yellow);
            const uchar *buffer = image.constBits();
            made.set_value(std::exchange(image, QImage()));
            dropped.get_future().wait();
            QImage again = scratchImage(size, QImage::Format_RGB32);
            reused.set_value(again.constBits() == buffer);
            last.set_value(again);
        });
        const qsizetype keptHere = scratchBytesKept();
        {
            QImage image = made.get_future().get();
            QCOMPARE(image.pixel(10, 10), qRgb(255, 255, 0));
        }
        QCOMPARE(scratchBytesKept(), keptHere);
        dropped.set_value();
        QVERIFY(reused.get_future().get());
        QImage survivor = last.get_future().get();
        worker.join();
        QCOMPARE(survivor.pixel(10, 10), qRgb(255, 255, 0));
        survivor = QImage();
        QCOMPARE(scratchBytesKept(), keptHere);
    }

    void keepsABoundedAmount() {
        qsizetype kept = 0;
        qsizetype keptAfterHuge = 0;
        bool hugeMade = false;
        std::thread worker([&] {
            std::vector<QImage> images;
            for (int i = 0; i < 24; ++i)
                images.push_back(scratchImage(QSize(1920, 1080), QImage::Format_RGB32));
            images.clear();
            kept = scratchBytesKept();
            // Larger than all that may be kept: an ordinary picture.
            QImage huge = scratchImage(QSize(5000, 5000), QImage::Format_RGB32);
            hugeMade = !huge.isNull();
            huge = QImage();
            keptAfterHuge = scratchBytesKept();
        });
        worker.join();
        QVERIFY(kept >= 1920LL * 1080 * 4);
        QVERIFY(kept <= 64LL * 1024 * 1024);
        QVERIFY(hugeMade);
        QCOMPARE(keptAfterHuge, kept);
    }

    // A pool thread done with its run frees what it kept; a picture still
    // out keeps its pixels, and its buffer is kept again once it goes.
    void releasedWhenTheRunIsOver() {
        qsizetype keptBefore = 0;
        qsizetype keptAfter = -1;
        qsizetype keptOnceBack = 0;
        QRgb held = 0;
        std::thread worker([&] {
            QImage out = scratchImage(QSize(640, 360), QImage::Format_RGB32);
            out.fill(Qt::red);
            scratchImage(QSize(1920, 1080), QImage::Format_RGB32);  // let go at once: kept
            keptBefore = scratchBytesKept();
            releaseScratchImages();
            keptAfter = scratchBytesKept();
            held = out.pixel(10, 10);
            out = QImage();
            keptOnceBack = scratchBytesKept();
        });
        worker.join();
        QVERIFY(keptBefore >= 1920LL * 1080 * 4);
        QCOMPARE(keptAfter, 0);
        QCOMPARE(held, qRgb(255, 0, 0));
        QVERIFY(keptOnceBack >= 640LL * 360 * 4);
    }
};

REGISTER_TEST(ScratchImageTest)

#include "test_scratch_image.moc"
