// Pictures on a screen of device pixel ratio 2: each is drawn whole at its
// logical size, from pixels of the screen's resolution.
#include "app/theme/app_fonts.h"
#include "app/settings/about_dialog.h"
#include "app/settings/account_avatar.h"
#include "app/widgets/app_dialog.h"
#include "support/dialog_test.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

// The mean difference per channel of two images of one size, 0 to 255.
double meanDifference(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QColor p = x.pixelColor(column, row);
            const QColor q = y.pixelColor(column, row);
            sum += qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue());
        }
    return sum / (3.0 * x.width() * x.height());
}

// A picture of four coloured quarters, as an avatar's encoded bytes.
QByteArray quarteredPicture(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    const int half = side / 2;
    painter.fillRect(0, 0, half, half, Qt::red);
    painter.fillRect(half, 0, side - half, half, Qt::green);
    painter.fillRect(0, half, half, side - half, Qt::blue);
    painter.fillRect(half, half, side - half, side - half, Qt::yellow);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 500);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->devicePixelRatioF(), 2.0);
    }
    void cleanup() { m_window.reset(); }

    // The About icon shows the whole 58 × 58 icon from 116 pixels, not the
    // top-left quarter of a 116-pixel picture taken for 116 points.
    void theAboutIconIsShownWhole() {
        AboutDialogConfig config;
        config.version = QStringLiteral("1.3.8");
        openAppDialog(
            m_window.get(), [config](DialogRoute *route) { return AppAboutDialog::build(route, config); }, false);
        auto *icon = m_window->findChild<QLabel *>(QStringLiteral("appIcon"));
        QVERIFY(icon);
        QTRY_VERIFY(icon->isVisible());
        QCOMPARE(icon->size(), QSize(58, 58));
        const QImage shown = icon->grab().toImage();
        QCOMPARE(shown.size(), QSize(116, 116));
        const QImage source(QDir(appAssetsDir()).filePath(QStringLiteral("images/app-icon.png")));
        QVERIFY(!source.isNull());
        QImage expected(116, 116, QImage::Format_ARGB32);
        expected.fill(icon->palette().color(icon->backgroundRole()));
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, source.scaled(116, 116, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        QVERIFY2(meanDifference(shown, expected) < 6, qPrintable(QString::number(meanDifference(shown, expected))));
        testing::shot(m_window.get(), QStringLiteral("desktop-shots"), QStringLiteral("about-ratio-2"));
    }

    // An avatar's picture covers the circle whole: each quarter in its place.
    void anAvatarPictureIsShownWhole() {
        auto *avatar = new AccountAvatar({QStringLiteral("韩梅梅"), quarteredPicture(400), 84}, m_window.get());
        avatar->move(20, 20);
        avatar->show();
        const QImage shown = avatar->grab().toImage();
        QCOMPARE(shown.size(), QSize(168, 168));
        QCOMPARE(shown.pixelColor(50, 50), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(118, 50), QColor(Qt::green));
        QCOMPARE(shown.pixelColor(50, 118), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(118, 118), QColor(Qt::yellow));
    }
};

REGISTER_TEST(HiDpiTest)
#include "test_hidpi.moc"
