// Exports of the drawing: names, formats, the save dialog's outcomes, the
// export's own snapshot and the screen going away while it runs.
#include "drawing_screen/fake_file_dialogs.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"

#include "app/services/desktop_dialogs.h"
#include "app/drawing/screen/drawing_controller.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

using namespace drawing;
using namespace screentest;

namespace {

struct Notice {
    QString message;
    bool error = false;
};

// Reads the signal's arguments by position, text first and error flag second. The list is rebuilt
// on each call, so the tests check the spy's count before they index it.
QList<Notice> notices(const QSignalSpy &spy) {
    QList<Notice> out;
    for (const auto &args : spy)
        out.append({args.at(0).toString(), args.at(1).toBool()});
    return out;
}

}  // namespace

// The tests start an export with runDetached, which hands nothing back, and follow it through the
// notice signal, exporting() and the fake's recorded calls. A finished or cancelled export is
// expected to emit one notice and to clear exporting(). The controllers get a null cloud pointer,
// as exporting needs no account.
class DrawingExportTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeFileDialogs> m_dialogs;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() {
        m_dialogs = installFakeDialogs();
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void writesEachFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("svg") << "svg";
        QTest::newRow("png") << "png";
        QTest::newRow("pdf") << "pdf";
    }
    void writesEachFormat() {
        QFETCH(QString, format);
        DrawingController c(nullptr);
        // Differs from the default of 4800, so the size check on the PNG shows that the setting is
        // really used.
        c.setPngSize(QString("2400"));
        const QString path = m_dir->filePath("out." + format);
        m_dialogs->answer = path;
        QSignalSpy spy(&c, &DrawingController::notice);
        runDetached(c.exportDrawing(format), "Could not export: ");
        // The export may complete inside runDetached or carry on in the event loop; both are
        // accepted, but it must be in one of the two states.
        QVERIFY(c.exporting() || spy.count() == 1);
        // Rendering can take longer than the five seconds QTRY_COMPARE allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QCOMPARE(notices(spy)[0].message, "图片已保存：" + path);
        QVERIFY(!notices(spy)[0].error);
        QVERIFY(!c.exporting());
        QCOMPARE(m_dialogs->saves.size(), 1);
        // The name carries the drawing's measures: 22 columns of 320 mm make 7040, and 24 rows of
        // 160 mm make 3840.
        QCOMPARE(m_dialogs->saves[0].suggestedName, "LED-完整图-横装-22x24-7040x3840mm." + format);
        const QString pictures = defaultDirectory(false);
        QVERIFY(pictures.endsWith("Pictures"));
        // This test leaves the environment alone, so the expectation follows the real home folder
        // of whoever runs it.
        QCOMPARE(m_dialogs->saves[0].initialDirectory, QFileInfo(pictures).isDir() ? pictures : desktopHome());
        const QByteArray bytes = testing::fileBytes(path);
        if (format == "svg") {
            QCOMPARE(bytes, QByteArray::fromStdString(c.doc()->toSvgUtf8()));
        } else if (format == "png") {
            QImage image;
            QVERIFY(image.loadFromData(bytes, "PNG"));
            // The PNG size sets the longer side of the image, whichever that is.
            QCOMPARE(std::max(image.width(), image.height()), 2400);
        } else {
            QVERIFY(bytes.startsWith("%PDF-"));
        }
    }

    void cancelledSave() {
        DrawingController c(nullptr);
        m_dialogs->answer = std::nullopt;
        QSignalSpy spy(&c, &DrawingController::notice);
        runDetached(c.exportDrawing("svg"), "Could not export: ");
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(notices(spy)[0].message, QString("已取消保存"));
        QVERIFY(!notices(spy)[0].error);
        QVERIFY(!c.exporting());
    }

    void failedWriteIsAnErrorToast() {
        DrawingController c(nullptr);
        m_dialogs->answer = m_dir->path();  // a folder, not a file
        QSignalSpy spy(&c, &DrawingController::notice);
        runDetached(c.exportDrawing("svg"), "Could not export: ");
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(notices(spy)[0].message.startsWith("导出失败："));
        // Being longer than the prefix means that some reason follows it, without fixing the
        // system's wording.
        QVERIFY(notices(spy)[0].message.size() > QString("导出失败：").size());
        QVERIFY(notices(spy)[0].error);
        QVERIFY(!c.exporting());
    }

    void staleDrawingIsGeneratedFirst() {
        DrawingController c(nullptr);
        // The edit leaves the drawing stale, and generate() is deliberately not called here: the
        // export has to do it.
        c.editField("cols", "10");
        m_dialogs->answer = std::nullopt;
        runDetached(c.exportDrawing("svg"), "Could not export: ");
        QTRY_COMPARE(m_dialogs->saves.size(), 1);
        // The name already shows the edited value: 10 columns of 320 mm make 3200.
        QCOMPARE(m_dialogs->saves[0].suggestedName, QString("LED-完整图-横装-10x24-3200x3840mm.svg"));
        QVERIFY(!c.stale());
    }

    void failedGenerationExportsNothing() {
        DrawingController c(nullptr);
        c.editField("cols", "");
        QSignalSpy spy(&c, &DrawingController::notice);
        runDetached(c.exportDrawing("png"), "Could not export: ");
        // There is no event to wait for when nothing should happen, so the loop runs briefly to
        // let a wrong dialog or notice appear.
        QTest::qWait(50);
        QCOMPARE(m_dialogs->saves.size(), 0);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!c.exporting());
        // The failure is reported through error(), as for a normal generation, and not as a
        // notice.
        QCOMPARE(c.error(), QString("行数、列数和横管数应为 1–200 的整数。"));
    }

    void exportKeepsItsOwnSnapshot() {
        DrawingController c(nullptr);
        // Taken before the export starts; the edits further down replace the controller's
        // document, so it could not be read afterwards.
        const QByteArray svg = QByteArray::fromStdString(c.doc()->toSvgUtf8());
        const QString path = m_dir->filePath("snap.svg");
        m_dialogs->answer = path;
        // Keeps the dialog pending until release(), which opens a window for changing the screen
        // in mid-export.
        m_dialogs->holdAnswer = true;
        QSignalSpy spy(&c, &DrawingController::notice);
        runDetached(c.exportDrawing("svg"), "Could not export: ");
        QTRY_VERIFY(m_dialogs->waiting);
        QVERIFY(c.exporting());
        // Meanwhile the user edits, regenerates and switches the view.
        c.editField("cols", "5");
        QVERIFY(c.generate());
        c.switchView("power");
        runDetached(c.exportDrawing("svg"), "Could not export: ");  // one export at a time
        // Both exports share one fake, so a second dialog would raise this count at once.
        QCOMPARE(m_dialogs->saves.size(), 1);
        m_dialogs->release();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(testing::fileBytes(path), svg);
        QCOMPARE(m_dialogs->saves[0].suggestedName, QString("LED-完整图-横装-22x24-7040x3840mm.svg"));
        QVERIFY(!c.exporting());
    }

    void screenGoneWhileTheDialogIsOpen() {
        // On the heap so that it can be destroyed while its export is still waiting for the
        // dialog.
        auto *c = new DrawingController(nullptr);
        m_dialogs->answer = m_dir->filePath("late.svg");
        m_dialogs->holdAnswer = true;
        int noticesSeen = 0;
        QObject::connect(c, &DrawingController::notice, [&] { ++noticesSeen; });
        runDetached(c->exportDrawing("svg"), "Could not export: ");
        QTRY_VERIFY(m_dialogs->waiting);
        // From here on the running export may not touch the controller; it has to finish with the
        // data it took beforehand.
        delete c;
        m_dialogs->release();
        QTRY_VERIFY(!m_dialogs->waiting);
        // The dialog stops waiting before the write is necessarily finished, so the loop gets a
        // little more time before the file is looked for.
        QTest::qWait(20);
        QCOMPARE(noticesSeen, 0);
        QVERIFY(QFile::exists(m_dir->filePath("late.svg")));  // the file the user chose is still written
    }
};

REGISTER_TEST(DrawingExportTest)
#include "test_export.moc"
