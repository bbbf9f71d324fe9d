// The exported files: their base name, the paper's PNG and the savers.
#include "app/quote/screen/quote_export.h"
#include "app/theme/app_fonts.h"
#include "drawing_screen/fake_file_dialogs.h"
#include "quote_save/quote_save_test.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace quote_export;
using Json = nlohmann::ordered_json;

namespace {

// A flat widget of one colour at a fixed size.
class Plate : public QWidget {
public:
    // The size is set at once because renderPng takes it from the widget, which is not shown or
    // laid out by a parent.
    explicit Plate(QSize size) { resize(size); }

protected:
    // Filling the whole rectangle with one colour means a single pixel is enough to check that the
    // picture was painted up to its edge.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(20, 120, 200)); }
};

// Quantity, unit and specification are the same for all lines, so amounts are given and not
// derived: 50 at 9000 makes 450000, but the other lines do not multiply out.
QuoteSheetLine line(const char *name, qint64 price, qint64 amount) {
    QuoteSheetLine row;
    row.name = QString::fromUtf8(name);
    row.product = QStringLiteral("甲 A2");
    row.spec = QStringLiteral("320 × 160 mm");
    row.quantity = QStringLiteral("50");
    row.unit = QStringLiteral("张");
    row.price = price;
    row.amount = amount;
    row.included = true;
    return row;
}

QuoteReportConfig sheet() {
    QuoteReportConfig config;
    config.title = QStringLiteral("门头屏报价");
    config.number = QStringLiteral("Q20261226-001");
    config.details = {{QStringLiteral("显示尺寸"), QStringLiteral("3.2 m × 1.6 m")},
                      {QStringLiteral("显示面积"), QStringLiteral("5.12 ㎡")}};
    config.groups = {{QStringLiteral("屏体部分"), {line("LED模组", 9000, 450000)}},
                     {QStringLiteral("控制部分"), {line("接收卡", 12000, 96000)}}};
    config.optional = {line("技术服务", 12345, 63206)};
    config.taxRate = QStringLiteral("13");
    // The summary is given ready-made. It fits the lines: 450000 + 96000 + 63206 + 79000 tax is
    // 688206, and over 5.12 ㎡ that is about 134415.
    config.summary = Json{{"taxFen", 79000}, {"totalFen", 688206}, {"averageFenPerM2", 134415}};
    config.info = {{QStringLiteral("联系人"), QStringLiteral("王工")},
                   {QStringLiteral("联系电话"), QStringLiteral("138 0000 0000")}};
    config.markupRate = QStringLiteral("15");
    return config;
}

}  // namespace

class QuoteExportTest : public QObject {
    Q_OBJECT

private slots:
    // The fonts must be registered before any sheet is built, since text widths and so the height
    // of the paper depend on them.
    void initTestCase() { registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets")); }

    void baseName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        const QString fallback = QStringLiteral("LED显示屏报价表");
        QTest::newRow("separators") << QStringLiteral("  A/B:C  ") << QStringLiteral("A_B_C");
        // The wide space U+3000 counts as blank too, so nothing is left after trimming and the
        // default name is used.
        QTest::newRow("only blanks") << QStringLiteral("  \u3000 ") << fallback;
        QTest::newRow("empty") << QString() << fallback;
        QTest::newRow("every forbidden") << QStringLiteral("a\\b*c?d\"e<f>g|h") << QStringLiteral("a_b_c_d_e_f_g_h");
        // Each control character becomes its own underscore, including U+007F, so the two at the
        // end give "__". The final dot is kept.
        QTest::newRow("controls") << QStringLiteral("中\u0001文\u007f\u001f.") << QStringLiteral("中_文__.");
        QTest::newRow("kept as is") << QStringLiteral("报价 (2026) #1") << QStringLiteral("报价 (2026) #1");
        QTest::newRow("200 bytes") << QString(200, QLatin1Char('a')) << QString(200, QLatin1Char('a'));
        // The limit counts UTF-8 bytes of the base name, without the extension that the savers
        // add.
        QTest::newRow("201 bytes") << QString(201, QLatin1Char('a')) << QString(200, QLatin1Char('a'));
        // Three bytes each: 67 make 201, 66 fit.
        QTest::newRow("cjk") << QString(67, QChar(0x4E2D)) << QString(66, QChar(0x4E2D));
        // A pair of four bytes is never halved.
        QTest::newRow("pair") << QString(196, QLatin1Char('a')) + QStringLiteral("😀")
                              << QString(196, QLatin1Char('a')) + QStringLiteral("😀");
        // 197 + 4 bytes is 201, one too many. The emoji goes as a whole, leaving 197 bytes and not
        // 200 with a broken character.
        QTest::newRow("pair cut") << QString(197, QLatin1Char('a')) + QStringLiteral("😀")
                                  << QString(197, QLatin1Char('a'));
        // e + combining acute: the accent is not left behind or cut off.
        QTest::newRow("combining") << QString(198, QLatin1Char('a')) + QStringLiteral("e\u0301")
                                   << QString(198, QLatin1Char('a'));
        // The blanks are removed before the length is measured. Cut first, the 204 characters
        // would lose their last letters and keep only 198.
        QTest::newRow("trimmed first") << QStringLiteral("  ") + QString(200, QLatin1Char('b')) + QStringLiteral("  ")
                                       << QString(200, QLatin1Char('b'));
    }
    void baseName() {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(quoteFileName(title), expected);
        QVERIFY(quoteFileName(title).toUtf8().size() <= kMaxBaseNameBytes);
    }

    void excelNameIsTheSavedQuotes() {
        QCOMPARE(excelFileName(Json{{"id", "q-1"}, {"name", " 门头/屏 "}}), QStringLiteral("门头_屏"));
        // A null name, or a record that is no object at all, gives the default name and no
        // exception.
        QCOMPARE(excelFileName(Json{{"id", "q-1"}, {"name", nullptr}}), QStringLiteral("LED显示屏报价表"));
        QCOMPARE(excelFileName(Json::array()), QStringLiteral("LED显示屏报价表"));
    }

    void pixelRatio_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("small") << QSizeF(400, 300) << 2.0;
        QTest::newRow("1000 x 3000") << QSizeF(1000, 3000) << 2.0;
        // The ratio is 2 as long as the longest side stays within 8192 pixels; 4096 × 2 just
        // reaches that.
        QTest::newRow("4096 wide") << QSizeF(4096, 100) << 2.0;
        // Beyond that the ratio shrinks to fit the longest side: 8192 / 5000 = 1.6384.
        QTest::newRow("1000 x 5000") << QSizeF(1000, 5000) << 1.6384;
        QTest::newRow("8192 tall") << QSizeF(700, 8192) << 1.0;
        // The ratio stops at 1, so a sheet of 12000 is exported at 12000 pixels, over the limit,
        // and is not scaled down.
        QTest::newRow("longer") << QSizeF(900, 12000) << 1.0;
    }
    void pixelRatio() {
        QFETCH(QSizeF, size);
        QFETCH(qreal, ratio);
        QCOMPARE(pngPixelRatio(size), ratio);
    }

    void pngOfAWidget_data() {
        QTest::addColumn<QSize>("logical");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("twice") << QSize(100, 300) << QSize(200, 600);
        // With the ratio 1.6384 the height is exactly 8192, and the width of 1638.4 is cut to
        // 1638.
        QTest::newRow("longest side 8192") << QSize(1000, 5000) << QSize(1638, 8192);
    }
    void pngOfAWidget() {
        QFETCH(QSize, logical);
        QFETCH(QSize, pixels);
        Plate plate(logical);
        const PaperPng png = renderPng(&plate);
        QVERIFY2(png.error.isEmpty(), qPrintable(png.error));
        QVERIFY(png.bytes.startsWith("\x89PNG"));
        // Zero switches off Qt's size limit for decoded images. The setting is static, so it also
        // holds for the tests that run after this one.
        QImageReader::setAllocationLimit(0);
        const QImage image = QImage::fromData(png.bytes, "png");
        QCOMPARE(image.size(), pixels);
        // The far corner shows that the painting was scaled up with the image. Painted at logical
        // size, it would fill only the top left part.
        QCOMPARE(image.pixelColor(pixels.width() - 1, pixels.height() - 1), QColor(20, 120, 200));
    }

    void paperWithoutSizeIsNotReady() {
        // No size, no widget and a width of zero all end in the same message, returned in the
        // error field.
        Plate plate(QSize(0, 0));
        QCOMPARE(renderPng(&plate).error, QStringLiteral("报价表尚未完成绘制，请重试。"));
        QCOMPARE(renderPng(nullptr).error, QStringLiteral("报价表尚未完成绘制，请重试。"));
        QCOMPARE(renderReportPng(sheet(), 0).error, QStringLiteral("报价表尚未完成绘制，请重试。"));
    }

    // The exported paper shows what prints, never a control: links and
    // editors of the live sheet are left out, and the owner keeps its editors.
    void reportPngHasNoControls() {
        QuoteReportConfig live = sheet();
        int edits = 0;
        live.groups[0].lines[0].edit = [&] { ++edits; };
        live.optional[0].edit = [&] { ++edits; };
        live.onEditTax = [&] { ++edits; };
        live.onEditMarkup = [&] { ++edits; };
        // The report is built before its editors because they need it as their parent; applyConfig
        // then hands them over.
        QuoteReport shown(live);
        auto *title = new QLineEdit(QStringLiteral("门头屏报价"), &shown);
        title->setFixedWidth(420);
        auto *contact = new QLineEdit(QStringLiteral("王工"), &shown);
        live.titleEditor = title;
        live.infoEditors = {{QStringLiteral("联系人"), contact}};
        shown.applyConfig(live);
        shown.resize(820, shown.heightForWidth(820));
        // The sheet has to be on screen, or the visibility checks at the end would mean nothing.
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));

        const PaperPng exported = renderReportPng(live, 820);
        QVERIFY2(exported.error.isEmpty(), qPrintable(exported.error));
        const PaperPng plain = renderReportPng(sheet(), 820);
        const QImage image = QImage::fromData(exported.bytes, "png");
        // The export of the live sheet must match, pixel for pixel, that of a sheet that never had
        // editors or links.
        QCOMPARE(image, QImage::fromData(plain.bytes, "png"));
        // The ratio here is 2, so 820 becomes 1640 and the height doubles as well.
        QCOMPARE(image.size(), QSize(1640, 2 * QuoteReport(sheet()).heightForWidth(820)));
        // The live sheet does look different: its controls would have shown.
        QVERIFY(QImage::fromData(renderPng(&shown).bytes, "png") != image);

        // Widgets put into a second report would be reparented and vanish from the live sheet, so
        // parent and visibility are both checked after the export.
        QCOMPARE(title->parentWidget(), &shown);
        QCOMPARE(contact->parentWidget(), &shown);
        QVERIFY(title->isVisible() && contact->isVisible());
        QCOMPARE(edits, 0);

        image.save(testing::shotPath(QStringLiteral("quote-save-shots"), QStringLiteral("paper-export")));
    }

    void saversOfferTheDialog() {
        auto dialogs = screentest::installFakeDialogs();
        QTemporaryDir folder;
        // The chosen name has no extension, which shows that the savers add their own.
        dialogs->answer = folder.filePath(QStringLiteral("报价"));
        auto png = testing::start(savePng(quoteFileName(QStringLiteral("  A/B:C  ")), QByteArray("\x89PNG-bytes")));
        QTRY_VERIFY(png->done);
        QVERIFY(!png->error);
        QCOMPARE(**png->value, folder.filePath(QStringLiteral("报价.png")));
        QCOMPARE(testing::fileBytes(**png->value), QByteArray("\x89PNG-bytes"));
        QCOMPARE(dialogs->saves.last().suggestedName, QStringLiteral("A_B_C.png"));

        // The length is given because the bytes contain a zero; without it the array would end
        // there, after four bytes.
        const QByteArray xlsx("PK\x03\x04\x00\xff", 6);
        auto excel = testing::start(saveExcel(QStringLiteral("门头屏"), xlsx));
        QTRY_VERIFY(excel->done);
        QVERIFY(!excel->error);
        QCOMPARE(**excel->value, folder.filePath(QStringLiteral("报价.xlsx")));
        QCOMPARE(testing::fileBytes(**excel->value), xlsx);
        QCOMPARE(dialogs->saves.last().suggestedName, QStringLiteral("门头屏.xlsx"));
        QCOMPARE(dialogs->saves.last().groups.value(0).extensions, QStringList{QStringLiteral("xlsx")});

        // No answer stands for a cancelled dialog. The task then ends without an error and with an
        // empty path, so callers must tell this apart from a failure.
        dialogs->answer.reset();
        auto cancelled = testing::start(saveExcel(QStringLiteral("x"), xlsx));
        QTRY_VERIFY(cancelled->done);
        QVERIFY(!cancelled->error && !cancelled->value->has_value());
    }
};

REGISTER_TEST(QuoteExportTest)
#include "test_quote_export.moc"
