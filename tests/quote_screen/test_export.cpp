// How a finished quote leaves the workspace (the paper as a PNG, the saved
// quote's Excel file from the service) and how a drawing from the drawing
// tool enters it: through the state with recording file savers, and on the
// screen's export bar.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/quote/screen/quote_export_bar.h"
#include "app/quote/screen/quote_paper_view.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/services/desktop_dialogs.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_popover.h"  // SelectField needs the whole type
#include "app/widgets/blocking_card.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/app_label.h"
#include "app/widgets/workbench_buttons.h"

#include <QCoroTimer>
#include <QImage>
#include <QTimer>

using quotetest::Harness;
using testing::FakeFault;
using Json = nlohmann::ordered_json;

namespace {

// The folder name given to shotPath() and shot() for the pictures of this file.
const QString kShots = QStringLiteral("export");
// The logical width the state is told the paper has; the exported picture is twice as wide, 1800
// pixels.
constexpr int kPaperWidth = 900;
constexpr int kRailWidth = 52;  // the shell's tool rail beside the screen

// What the save dialogs were given, and how they answer.
struct Saves {
    // Names and bytes grow together, one entry for each completed save. A cancelled or failed save
    // adds to neither, so empty lists prove that nothing was written.
    QStringList names;
    QList<QByteArray> bytes;
    // Read when the dialog answers, not when the saver is made, so a test may set it late. A write
    // error, if set, wins over it.
    bool cancel = false;
    std::optional<QString> writeError;
};

// Stands in for a save dialog. The arguments are taken by value because the coroutine goes on
// after its caller has returned, and references would then dangle.
QCoro::Task<std::optional<QString>> keep(std::shared_ptr<Saves> saves, QString name, QByteArray bytes) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));  // a dialog never answers at once
    // The three outcomes of a saver: an exception for a failed write, nullopt for a cancelled
    // dialog, and the chosen path for a written file.
    if (saves->writeError) throw FileWriteError(*saves->writeError);
    if (saves->cancel) co_return std::nullopt;
    saves->names << name;
    saves->bytes << bytes;
    co_return QStringLiteral("/chosen/") + name;
}

// The lambda is not a coroutine itself. It hands copies to keep(), so a running save does not
// depend on the lambda's captures staying alive.
quote_export::QuoteFileSaver saverOf(std::shared_ptr<Saves> saves) {
    return [saves](QString name, QByteArray bytes) { return keep(saves, std::move(name), std::move(bytes)); };
}

// Keeps the texts only; tests that care whether a notice is an error look at its flag separately.
QStringList messages(const QList<quotetest::Notice> &notices) {
    QStringList out;
    for (const quotetest::Notice &notice : notices)
        out << notice.message;
    return out;
}

// The paper as the export renders it: read-only, at its height for the width.
QImage readOnlyPaper(QuoteScreenState &state, int width) {
    // Renders the state's paper as it is now, so call it before anything on the sheet changes or
    // the pixel comparison will fail.
    return QImage::fromData(quote_export::renderReportPng(quote_export::readOnlyConfig(state.paper()), width).bytes);
}

}  // namespace

// ---- the exports through the state ----

class QuoteExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Shared with the savers, so the test and a save still running look at the same record. init()
    // makes new ones for each test.
    std::shared_ptr<Saves> m_png;
    std::shared_ptr<Saves> m_excel;
    QString m_user;
    QList<bool> m_exporting;  // exportingImage at every change
    QuoteScreenState &state() { return *m_h->state; }
    // Returns at once when nothing is running. It is a fair wait only because the actions under
    // test set busy before they return.
    bool idle() {
        return QTest::qWaitFor([this] { return !state().busy; }, 10000);
    }

    // Signed in, the fixture's quote generated (fully priced, not saved).
    QuoteScreenState &generated() {
        // The order matters: sign in before opening the state, install the catalog before choosing
        // from it, and have the structure chosen before generating. Failures use qFatal because
        // QVERIFY returns without a value and cannot stand in a function that returns a reference.
        m_user = m_h->addUser();
        if (!m_h->signIn()) qFatal("sign-in failed");
        QuoteScreenState &s = m_h->open(false);
        s.setFileSavers(saverOf(m_png), saverOf(m_excel));
        // Takes the place of the paper view, which does not exist when only the state is tested.
        s.setPaperWidthSource([] { return kPaperWidth; });
        s.installCatalog(m_h->catalog.answerFor(true));
        s.selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!idle()) qFatal("structure");
        s.generateQuote();
        // canSave() is asked as well, since being idle does not prove that the generation
        // succeeded.
        if (!idle() || !s.canSave()) qFatal("no priced result");
        // Connected last, so m_exporting records changes made by the test and none from the
        // generation.
        QObject::connect(&s, &QuoteScreenState::changed, &s, [this, &s] { m_exporting << s.exportingImage; });
        return s;
    }
    // The quote as the service saved it, held by the state and the fake.
    void saved(const char *id, const char *name) {
        // The same record goes to the fake service and to the state: the state supplies the id,
        // and the service has to know it. Call generated() first, which sets m_user.
        const Json record = {{"id", id}, {"name", name}};
        m_h->quotes.add(m_user, record);
        state().savedQuote = record;
    }

private slots:
    void init() {
        m_h = std::make_unique<Harness>();
        m_png = std::make_shared<Saves>();
        m_excel = std::make_shared<Saves>();
        m_exporting.clear();
    }
    void cleanup() { m_h.reset(); }

    void anUnsavedQuoteExportsAsAPictureOnly() {
        QuoteScreenState &s = generated();
        QCOMPARE(s.exportBlockedReason(), std::nullopt);
        QCOMPARE(s.excelBlockedReason(), std::optional<QString>(QStringLiteral("请先保存报价，再导出 Excel。")));
        // The file name is made from the title: the outer spaces are trimmed and the slash and
        // colon, not allowed in file names everywhere, become underscores, giving "A_B_C".
        s.setTitleText(QStringLiteral("  A/B:C  "));
        s.exportImage();
        // Busy has to be set already here, or the wait on the next line would pass before the
        // export began.
        QVERIFY(s.busy);
        QVERIFY(idle());
        // The saver gets the name without an extension.
        QCOMPARE(m_png->names, QStringList{QStringLiteral("A_B_C")});
        QCOMPARE(messages(m_h->notices), QStringList{QStringLiteral("图片已导出")});
        QVERIFY(!m_h->notices.first().error);
        QVERIFY(m_exporting.contains(true));  // the paper lost its editors for the capture
        QVERIFY(!m_exporting.last() && !s.exportingImage);

        const QImage image = QImage::fromData(m_png->bytes.first(), "PNG");
        QVERIFY(!image.isNull());
        // Rendered separately from the same state, to compare size and pixels with the saved
        // bytes.
        const QImage shown = readOnlyPaper(s, kPaperWidth);
        QCOMPARE(image.width(), 2 * kPaperWidth);  // a normal paper: twice its logical size
        QCOMPARE(image.size(), shown.size());
        QVERIFY(image == shown);
        image.save(testing::shotPath(kShots, QStringLiteral("exported-paper")));
        QVERIFY(m_excel->names.isEmpty());
    }

    void theSavedQuoteExportsTheServicesFile() {
        QuoteScreenState &s = generated();
        // A zero byte, a byte outside ASCII and a CR LF pair would all be damaged by treating the
        // file as text. QByteArrayLiteral keeps the bytes after the zero, which a plain C string
        // would cut off.
        const QByteArray file = QByteArrayLiteral("PK\x03\x04\x00\xff binary \r\n bytes");
        m_h->quotes.setExportBytes(file);
        // Set before saved() is called, because a later title edit would ask for a new save, as
        // the end of this test shows. It differs from the saved name to show which of the two
        // names the file.
        s.setTitleText(QStringLiteral("标题不用于 Excel"));
        saved("q-1", " 门头/屏:一 ");
        QCOMPARE(s.excelBlockedReason(), std::nullopt);
        // Forgets the requests made while the quote was generated.
        m_h->service.clearLog();
        s.exportExcel();
        QVERIFY(idle());
        const QList<testing::FakeRequest> calls = m_h->service.requestsTo("GET",
                                                                          QStringLiteral("quote/quotes/q-1/export"));
        QCOMPARE(calls.size(), 1);
        // The service is told which client is asking and, below, which format it wants.
        QCOMPARE(calls.first().header("x-led-client"), std::optional<QByteArray>("desktop"));
        QCOMPARE(calls.first().queryValue(QStringLiteral("format")), std::optional<QString>(QStringLiteral("xlsx")));
        // Made from the saved record's name, cleaned in the same way as a picture's title.
        QCOMPARE(m_excel->names, QStringList{QStringLiteral("门头_屏_一")});
        QCOMPARE(m_excel->bytes.first(), file);
        QCOMPARE(messages(m_h->notices), QStringList{QStringLiteral("Excel 已导出")});
        QVERIFY(m_png->names.isEmpty());

        // Even an edit that keeps the result asks for a save before the next file.
        s.setTitleText(QStringLiteral("新标题"));
        // The file is rendered by the service from the saved quote, so it would lack the new
        // title. The picture is drawn from the current sheet and stays available.
        QCOMPARE(s.excelBlockedReason(), std::optional<QString>(QStringLiteral("请先保存报价，再导出 Excel。")));
        QCOMPARE(s.exportBlockedReason(), std::nullopt);
    }

    void aCancelledSaveDialogShowsNothing_data() {
        QTest::addColumn<bool>("excel");
        QTest::newRow("picture") << false;
        QTest::newRow("excel") << true;
    }
    void aCancelledSaveDialogShowsNothing() {
        QFETCH(bool, excel);
        QuoteScreenState &s = generated();
        // Needed for the Excel row, which is blocked without a saved quote.
        saved("q-1", "报价");
        // Both savers are set, so one line serves both rows.
        m_png->cancel = m_excel->cancel = true;
        excel ? s.exportExcel() : s.exportImage();
        QVERIFY(idle());
        // Cancelling is the user's own choice: it gives neither a success notice nor an error.
        QVERIFY(m_h->notices.isEmpty());
        QVERIFY(m_png->names.isEmpty() && m_excel->names.isEmpty());
    }

    void anEditDuringTheExportEndsItSilently_data() {
        QTest::addColumn<bool>("excel");
        QTest::newRow("picture, before the capture") << false;
        QTest::newRow("excel, while the service renders") << true;
    }
    void anEditDuringTheExportEndsItSilently() {
        QFETCH(bool, excel);
        QuoteScreenState &s = generated();
        saved("q-1", "报价");
        // Has an effect in the Excel row only; the picture makes no request to this path.
        m_h->service.fault("GET", QStringLiteral("quote/quotes/q-1/export"), FakeFault::delayed(300));
        excel ? s.exportExcel() : s.exportImage();
        QVERIFY(s.busy);
        // By 100 ms the request is on its way, and its answer is still some 200 ms off. In the
        // picture row there is no wait, so the edit comes before the event loop can reach the
        // capture.
        if (excel) QTest::qWait(100);
        // Another width makes the running export out of date, so its file must not be offered.
        s.setWidthText(QStringLiteral("4"));
        QVERIFY(idle());
        QVERIFY(m_h->notices.isEmpty());
        QVERIFY(m_png->names.isEmpty() && m_excel->names.isEmpty());
        // An export that is given up has to restore the editors just as a finished one does.
        QVERIFY(!s.exportingImage);
    }

    void anAccountChangeWhileTheExcelFileRendersSavesNothing() {
        QuoteScreenState &s = generated();
        saved("q-1", "报价");
        m_h->service.fault("GET", QStringLiteral("quote/quotes/q-1/export"), FakeFault::delayed(400));
        s.exportExcel();
        // Signing out before the request is seen would test an export that never started; the
        // delay holds the answer back.
        QTRY_COMPARE(m_h->service.count("GET", QStringLiteral("quote/quotes/q-1/export")), 1);
        m_h->signOut();
        QVERIFY(idle());
        // Longer than the 400 ms of the fault. Without this wait the checks would pass simply
        // because the answer had not come yet.
        QTest::qWait(500);  // the late answer has arrived by now
        QVERIFY(m_excel->names.isEmpty());
        QVERIFY2(m_h->notices.isEmpty(), qPrintable(messages(m_h->notices).join(u'|')));
    }

    void failures_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        // Each row names a situation set up in the test and the one notice it has to give.
        QTest::newRow("picture: paper not laid out")
            << QStringLiteral("no width") << QStringLiteral("报价表尚未完成绘制，请重试。");
        QTest::newRow("picture: the write fails")
            << QStringLiteral("write") << QStringLiteral("导出失败：磁盘空间不足");
        QTest::newRow("excel: another account's result")
            << QStringLiteral("other account") << QStringLiteral("请登录后重试。");
        QTest::newRow("excel: the quote is gone")
            << QStringLiteral("gone") << QStringLiteral("报价记录已不存在，请重新选择记录。");
        QTest::newRow("excel: network") << QStringLiteral("network") << QStringLiteral("网络不可用，请重试。");
    }
    void failures() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QuoteScreenState &s = generated();
        // Excel is the usual case; the two picture situations switch it off.
        bool excel = true;
        if (situation == QStringLiteral("no width")) {
            // A width of 0 is what a paper not yet laid out reports, and there is nothing to
            // render at that width.
            s.setPaperWidthSource([] { return 0; });
            excel = false;
        } else if (situation == QStringLiteral("write")) {
            // The saver's own message is shown after the prefix "导出失败：", so the user learns the
            // cause.
            m_png->writeError = QStringLiteral("磁盘空间不足");
            excel = false;
        } else if (situation == QStringLiteral("gone")) {
            // Given to the state but not to the fake service, which therefore does not find the
            // quote.
            s.savedQuote = Json{{"id", "q-deleted"}, {"name", "报价"}};
        } else {
            saved("q-1", "报价");
        }
        // Comes after saved(): the quote exists and a user is signed in, and only the owner of the
        // result is wrong.
        if (situation == QStringLiteral("other account")) s.resultAccount = QStringLiteral("someone-else");
        if (situation == QStringLiteral("network"))
            m_h->service.fault("GET", QStringLiteral("quote/quotes/q-1/export"), FakeFault::dropped().repeat(-1));
        excel ? s.exportExcel() : s.exportImage();
        QVERIFY(idle());
        // Exactly one notice, and by the next line an error, so no failure is reported twice or as
        // a success.
        QCOMPARE(messages(m_h->notices), QStringList{message});
        QVERIFY(m_h->notices.first().error);
        QVERIFY(m_png->names.isEmpty() && m_excel->names.isEmpty());
        QVERIFY(!s.exportingImage);
    }
};

// ---- the drawing hand-over, from the real drawing tool ----

class QuoteDrawingHandOverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // The real tool, not a fake, so these tests also cover the shape of the JSON that it hands
    // over.
    std::unique_ptr<drawing::DrawingController> m_drawing;
    QuoteScreenState &state() { return *m_h->state; }

    // A drawing tool of `cols` × `rows` modules of `width` × `height` mm.
    void draw(bool upright, const QString &width, const QString &height, const QString &cols = QStringLiteral("10"),
              const QString &rows = QStringLiteral("10")) {
        // Fields take text, as typed by the user. The mounting index is 1 for upright and 0 for
        // lying, and it is chosen after the sizes.
        m_drawing->editField(QStringLiteral("mw"), width);
        m_drawing->editField(QStringLiteral("mh"), height);
        m_drawing->editField(QStringLiteral("cols"), cols);
        m_drawing->editField(QStringLiteral("rows"), rows);
        m_drawing->chooseMounting(upright ? 1 : 0);
    }
    // Signed in, the workspace showing `catalog` and asking the drawing tool.
    QuoteScreenState &opened(const Json &catalog) {
        // Sign-in comes first, as the hand-over belongs to an account. The drawing is not brought
        // in here: the caller sets the tool up and then calls bringDrawing().
        m_h->addUser();
        if (!m_h->signIn()) qFatal("sign-in failed");
        m_drawing = std::make_unique<drawing::DrawingController>(m_h->client.get());
        QuoteScreenState &s = m_h->open(false);
        drawing::DrawingController *tool = m_drawing.get();
        // Asked anew at each bringDrawing(), so later edits in the tool are seen. The lambda holds
        // a bare pointer, so the tool has to exist whenever it runs.
        s.setDrawingSource([tool] { return tool->quoteDrawing().toJson(); });
        s.installCatalog(catalog);
        return s;
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        m_h.reset();
        m_drawing.reset();
    }

    void anUprightDrawingLocksTheGridAndTheLoadTier() {
        m_h->addUser();
        QVERIFY(m_h->signIn());
        // Declared before the screen, so it is destroyed after it; the screen's drawing source
        // refers to this object.
        drawing::DrawingController tool(m_h->client.get());
        const std::unique_ptr<QuoteScreen> shown = m_h->showScreen({1440, 900},
                                                                   [&tool] { return tool.quoteDrawing().toJson(); });
        QuoteScreen &screen = *shown;
        QuoteScreenState &s = *screen.state();
        // This screen loads its catalog itself. Bringing the drawing earlier would leave no
        // modules to match it with.
        QTRY_VERIFY(s.publicCatalog && !s.busy && !s.catalogLoading);
        tool.chooseMounting(1);
        tool.editField(QStringLiteral("cols"), QStringLiteral("10"));
        tool.editField(QStringLiteral("rows"), QStringLiteral("10"));

        s.bringDrawing();
        const drawing::DrawingHandOver handOver = tool.quoteDrawing();
        // With value_or a drawing that is missing fails the comparison as null, where reading an
        // empty optional would be undefined.
        QCOMPARE_JSON(s.drawing.value_or(Json()), handOver.toJson());
        // The account is kept with the drawing, so that the two can be told apart from another
        // user's.
        QCOMPARE(s.drawingAccount, m_h->client->userId());
        QVERIFY(s.edited);
        QCOMPARE(s.moduleSku, std::optional<QString>(QStringLiteral("MOD-P2-320")));  // 320 × 160 stands upright
        QVERIFY(m_h->notices.isEmpty());
        // What would be sent for pricing: the layout and power go in as the tool gave them, not
        // worked out again from the form.
        const Json in = s.input();
        QCOMPARE_JSON(in["layout"], handOver.layout);
        QCOMPARE_JSON(in["drawingPower"], handOver.power);

        QuoteSettingsForm *form = screen.form();
        // The form refreshes after the state has changed, so the first check waits and the ones
        // after it read the same refresh.
        QTRY_VERIFY(form->lockedGrid()->isVisible());
        QCOMPARE(form->lockedGrid()->text(), QStringLiteral("锁定 10 列 × 10 行"));
        QVERIFY(!form->widthField()->isVisible());
        const SelectFieldConfig &tier = form->select(QStringLiteral("电源带载数量"))->config();
        // A select without a handler cannot be changed. The reason tells the user where the value
        // can be edited instead.
        QVERIFY(!tier.onChanged);
        QCOMPARE(tier.disabledReason,
                 QStringLiteral("带载数量来自绘图。请在「绘图工具」的「电源配置」中修改后，重新带入绘图。"));
        QCOMPARE(tier.value, QVariant(qint64(6)));  // the drawing's modules per supply
        testing::shot(&screen, kShots, QStringLiteral("drawing-taken-over"));

        // The structure has to be chosen before the quote can be generated, as in the other tests
        // here.
        s.selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        QTRY_VERIFY(!s.busy);
        s.generateQuote();
        QTRY_VERIFY(!s.busy);
        // A failed generation shows its notices in the test output, since the state itself does
        // not throw.
        QVERIFY2(s.result, qPrintable(messages(m_h->notices).join(u'|')));
        QCOMPARE_JSON(s.resultInput->at("layout"), handOver.layout);
        // Ten columns by ten rows: the priced result counts the drawing's modules.
        QCOMPARE_JSON(s.result->at("screen").at("modules"), Json(100));
    }

    void theModuleFitsTheDrawing_data() {
        QTest::addColumn<bool>("upright");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sku");  // empty: none fits
        // The size is that of the module itself and the mounting turns it, so the upright drawing
        // still wants the 320 × 160 entry.
        QTest::newRow("upright 320 × 160: the 320 × 160 module")
            << true << QStringLiteral("320") << QStringLiteral("160") << QStringLiteral("indoor")
            << QStringLiteral("A-320");
        // Here the module is really 160 wide. Matching by sides in either order would wrongly
        // accept A-320 as well.
        QTest::newRow("lying 160 × 320: the 160 × 320 module")
            << false << QStringLiteral("160") << QStringLiteral("320") << QStringLiteral("indoor")
            << QStringLiteral("A-UP");
        // No indoor module is 250 × 250, so the search goes on to the other types and the selected
        // type becomes outdoor.
        QTest::newRow("only another type fits: the type switches")
            << false << QStringLiteral("250") << QStringLiteral("250") << QStringLiteral("outdoor")
            << QStringLiteral("O-250");
        QTest::newRow("nothing fits") << false << QStringLiteral("500") << QStringLiteral("500")
                                      << QStringLiteral("indoor") << QString();
    }
    void theModuleFitsTheDrawing() {
        QFETCH(bool, upright);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, type);
        QFETCH(QString, sku);
        QuoteScreenState &s = opened(quotetest::formCatalog());
        s.chooseModuleBrand(QStringLiteral("brand-a"));  // a brand filter the search ignores
        draw(upright, width, height);
        s.bringDrawing();
        // The drawing is taken over even when no module fits; the user can then pick one.
        QVERIFY(s.drawing);
        QCOMPARE(s.moduleTypeId, std::optional<QString>(type));
        QCOMPARE(s.moduleSku.value_or(QString()), sku);
        // A brand filter chosen for indoor modules would hide the outdoor match, so it is cleared
        // when the type switches.
        if (type == QStringLiteral("outdoor")) QCOMPARE(s.moduleBrandId, std::nullopt);
        if (sku.isEmpty()) {
            QCOMPARE(messages(m_h->notices),
                     QStringList{QStringLiteral("目录没有匹配的模组。请选择规格，或使用手输尺寸。")});
            // No match is information for the user, not an error, because the drawing itself was
            // accepted.
            QVERIFY(!m_h->notices.first().error);
            QCOMPARE(s.moduleBrandId, std::optional<QString>(QStringLiteral("brand-a")));  // nothing changed
        } else {
            QVERIFY(m_h->notices.isEmpty());
        }
    }

    void aDrawingThatDoesNotValidateKeepsTheEarlierOne_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // One bad value in the layout and one in the power settings: either makes the whole
        // hand-over invalid.
        QTest::newRow("blank columns") << QStringLiteral("cols") << QString();
        QTest::newRow("power: 40 modules per supply") << QStringLiteral("modulesPerSupply") << QStringLiteral("40");
    }
    void aDrawingThatDoesNotValidateKeepsTheEarlierOne() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QuoteScreenState &s = opened(m_h->catalog.answerFor(true));
        // A valid 4 × 3 drawing goes in first, as the earlier one that has to survive.
        draw(false, QStringLiteral("320"), QStringLiteral("160"), QStringLiteral("4"), QStringLiteral("3"));
        s.bringDrawing();
        const std::optional<Json> earlier = s.drawing;
        QVERIFY(earlier);
        // Noted with the module to show that the refused drawing neither matched again nor touched
        // the result.
        const int generation = s.resultGeneration;
        const std::optional<QString> module = s.moduleSku;

        m_drawing->editField(field, text);
        s.bringDrawing();
        QCOMPARE(messages(m_h->notices), QStringList{QStringLiteral("请先修正绘图工具中的排布或电源参数。")});
        QVERIFY(m_h->notices.first().error);
        // The whole document is compared, so a hand-over that was taken in part would be noticed.
        QCOMPARE_JSON(s.drawing.value_or(Json()), *earlier);
        QCOMPARE(s.resultGeneration, generation);
        QCOMPARE(s.moduleSku, module);
    }
};

// ---- the export bar on the screen ----

class QuoteExportBarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Owns the state used here: state() and bar() go through the screen and are valid only after
    // openScreen().
    std::unique_ptr<QuoteScreen> m_screen;
    std::shared_ptr<Saves> m_png;
    QuoteScreenState &state() { return *m_screen->state(); }
    QuoteExportBar *bar() { return m_screen->exportBar(); }

    QuoteScreen *openScreen(int width) {
        // The callback prepares the screen's state: it sets the savers and copies notices into the
        // harness, where the tests read them. Excel saves go to a record that nobody reads.
        m_screen = m_h->showScreen({width, 900}, {}, [this](QuoteScreen &screen) {
            screen.state()->setFileSavers(saverOf(m_png), saverOf(std::make_shared<Saves>()));
            QObject::connect(screen.state(), &QuoteScreenState::notice, &screen,
                             [this](const QString &message, bool error) { m_h->notices.append({message, error}); });
        });
        // Generating needs a catalog and an unblocked form, so both are awaited here.
        if (!QTest::qWaitFor([this] { return state().publicCatalog && !state().catalogLoading; }, 5000))
            qFatal("no catalog");
        return m_screen.get();
    }
    void generate() {
        state().selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!QTest::qWaitFor([this] { return !state().busy; }, 5000)) qFatal("structure");
        state().generateQuote();
        // Being idle is also true after a failed generation, so the result is required too.
        if (!QTest::qWaitFor([this] { return !state().busy && state().result; }, 10000)) qFatal("no result");
        QTest::qWait(20);  // the view's refresh
    }
    // Enabled exactly when no reason is shown, and that reason.
    static QString reasonOf(WorkbenchBarButton *button) {
        // A button must be enabled exactly when it gives no reason. When the two disagree, the
        // returned word matches none of the expected texts and the test fails.
        const bool enabled = button->isActionable();
        if (enabled != button->barConfig().disabledReason.isEmpty()) return QStringLiteral("inconsistent");
        return button->barConfig().disabledReason;
    }

private slots:
    void init() {
        m_h = std::make_unique<Harness>();
        m_png = std::make_shared<Saves>();
        m_h->addUser();
        QVERIFY(m_h->signIn());
    }
    void cleanup() {
        // The screen goes first, because its notice handler writes into the harness.
        m_screen.reset();
        m_h.reset();
    }

    void theButtonsFollowTheirReasons() {
        openScreen(1440);
        QCOMPARE(bar()->heading()->text(), QStringLiteral("导出报价"));
        const QString first = QStringLiteral("请先生成报价。");
        // Only the first check has to wait for the bar's refresh; the other two buttons are read
        // after it.
        QTRY_COMPARE(reasonOf(bar()->receiversButton()), first);
        QCOMPARE(reasonOf(bar()->excelButton()), first);
        QCOMPARE(reasonOf(bar()->imageButton()), first);

        generate();
        // Without partitions the receivers button would be blocked for another reason than the one
        // tested.
        QVERIFY(!state().partitions().empty());
        QCOMPARE(reasonOf(bar()->receiversButton()), QString());
        QCOMPARE(reasonOf(bar()->excelButton()), QStringLiteral("请先保存报价，再导出 Excel。"));
        QCOMPARE(reasonOf(bar()->imageButton()), QString());

        // Written straight into the state, which tells nobody, so the signal has to be sent by
        // hand for the bar to follow.
        state().savedQuote = Json{{"id", "q-1"}, {"name", "报价"}};
        emit state().changed();
        QTRY_COMPARE(reasonOf(bar()->excelButton()), QString());

        // A result without receiver partitions has no diagram to show.
        state().result->at("equipment").at("control")["partitions"] = Json::array();
        emit state().changed();
        // Only the receivers button depends on the partitions; the next check shows that the
        // picture can still be exported.
        QTRY_COMPARE(reasonOf(bar()->receiversButton()),
                     QStringLiteral("当前报价没有接收卡带载图，请检查控制系统设置。"));
        QCOMPARE(reasonOf(bar()->imageButton()), QString());
    }

    void theReceiverButtonOpensTheDiagram() {
        openScreen(1440);
        generate();
        QTest::mouseClick(bar()->receiversButton(), Qt::LeftButton);
        AppDialog *dialog = nullptr;
        // The search is repeated until the dialog exists. The inner parentheses mark the
        // assignment as meant, and a null pointer counts as not yet.
        QTRY_VERIFY((dialog = m_screen->findChild<AppDialog *>()));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("接收卡带载图"));
    }

    void thePictureHasNoEditorsOrLinks() {
        openScreen(1440);
        generate();
        QuoteReport *sheet = m_screen->paper()->report();
        // The editor of the title stands for all editors: visible now, hidden while the picture is
        // taken, and visible again afterwards.
        AppTextField *title = testing::findByAccessibleName<AppTextField>(sheet, QStringLiteral("报价单标题"));
        QVERIFY(title && title->isVisible());
        // The paper on screen shows no editors either while the picture is taken.
        std::optional<bool> titleDuringCapture;
        // The look at the title is put off by a zero timer, so that the paper's own handlers for
        // this signal have run and the view has switched to read-only.
        QObject::connect(&state(), &QuoteScreenState::changed, m_screen.get(), [&] {
            if (state().exportingImage)
                QTimer::singleShot(0, m_screen.get(), [&] { titleDuringCapture = title->isVisible(); });
        });
        QTest::mouseClick(bar()->imageButton(), Qt::LeftButton);
        QTRY_VERIFY(!state().busy && !m_png->bytes.isEmpty());
        // The optional separates a title seen hidden from a check that never ran, which would
        // leave it empty.
        QCOMPARE(titleDuringCapture, std::optional<bool>(false));
        QCOMPARE(messages(m_h->notices), QStringList{QStringLiteral("图片已导出")});
        const QImage image = QImage::fromData(m_png->bytes.first(), "PNG");
        // On the screen the width comes from the sheet as laid out, not from a fixed source as in
        // the state's tests.
        QCOMPARE(image.width(), 2 * sheet->width());
        QVERIFY(image == readOnlyPaper(state(), sheet->width()));
        // The sheet as shown again, with its editors and price links, is another picture.
        QTRY_VERIFY(title->isVisible());
        // This renders the live widget itself, while readOnlyPaper() builds a read-only sheet from
        // the state. A difference proves that the export did not just copy the screen.
        const QImage live = QImage::fromData(quote_export::renderPng(sheet).bytes);
        QVERIFY(!live.isNull() && live != image);
        image.save(testing::shotPath(kShots, QStringLiteral("exported-paper-screen")));
    }

    void theBarFitsTheWindow_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("760") << 760;
        QTest::newRow("1440") << 1440;
    }
    void theBarFitsTheWindow() {
        QFETCH(int, window);
        // The screen gets the window less the tool rail: 760 − 52 = 708 and 1440 − 52 = 1388.
        openScreen(window - kRailWidth);
        // A finished quote changes which buttons are enabled, so the fit is measured in that
        // state.
        generate();
        QVERIFY(bar()->isVisible());
        // The bar's place in the screen's coordinates; contains() then asks for the whole
        // rectangle, not just a part of it.
        const QRect shown(bar()->mapTo(m_screen.get(), QPoint()), bar()->size());
        QVERIFY(m_screen->rect().contains(shown));
        for (WorkbenchBarButton *button : {bar()->receiversButton(), bar()->excelButton(), bar()->imageButton()}) {
            QVERIFY(button->isVisible());
            // The same test one level down: a button cut off by the bar would still count as
            // visible.
            QVERIFY(bar()->rect().contains(QRect(button->mapTo(bar(), QPoint()), button->size())));
        }
        // The width goes into the name, so the two rows do not overwrite each other's pictures.
        const QString name = QStringLiteral("export-bar-") + QString::number(window);
        testing::shot(m_screen.get(), kShots, name);
        testing::shot(bar(), kShots, name + QStringLiteral("-bar"));
    }
};

REGISTER_TEST(QuoteExportTest)
REGISTER_TEST(QuoteDrawingHandOverTest)
REGISTER_TEST(QuoteExportBarTest)
#include "test_export.moc"
