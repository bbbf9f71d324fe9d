// The host's file dialogs under a tool's export: a dialog that goes away
// under the export (its window closed, say) cancels that export, and the
// next export opens its own dialog and saves.
#include "app/drawing/screen/drawing_controller.h"
#include "app/services/host_plugins.h"
#include "runner/host_plugin_impl.h"
#include "support/test_registry.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test gets its own window, with the host's file dialogs registered on it in place of
// whatever the process had registered before.
class HostFileDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // The process-wide plugins as init() found them. cleanup() puts them back, so that tests
    // sharing this binary don't inherit dialogs tied to a window that is gone.
    HostPlugins m_before;

    // Searches afresh on each call and gives null while no dialog exists, which is what the
    // polling checks wait on.
    QFileDialog *openDialog() const { return m_window->findChild<QFileDialog *>(); }

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_before = hostPlugins();
        HostPlugins plugins = m_before;
        plugins.fileDialogs = std::make_shared<QtFileDialogs>(m_window.get());
        registerHostPlugins(plugins);
    }
    void cleanup() {
        registerHostPlugins(m_before);
        m_window.reset();
    }

    void aDialogDeletedUnderItsExportCancelsIt() {
        QTemporaryDir dir;
        drawing::DrawingController controller(nullptr);
        QSignalSpy notices(&controller, &drawing::DrawingController::notice);
        runDetached(controller.exportDrawing(QStringLiteral("svg")), "Could not export: ");
        QTRY_VERIFY(openDialog());
        // The export is still waiting on this dialog, so it has to notice the deletion, end by
        // itself and send exactly one notice.
        delete openDialog();
        QTRY_VERIFY(!controller.exporting());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("已取消保存"));

        const QString path = dir.filePath(QStringLiteral("drawing.svg"));
        runDetached(controller.exportDrawing(QStringLiteral("svg")), "Could not export: ");
        QTRY_VERIFY(openDialog());
        QFileDialog *dialog = openDialog();
        dialog->selectFile(path);
        // QFileDialog::accept() is protected; through QDialog it is public, and the virtual call
        // still reaches QFileDialog's own.
        static_cast<QDialog *>(dialog)->accept();  // as the save button does
        QTRY_COMPARE(notices.count(), 2);
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("图片已保存：") + path);
        QVERIFY(QFileInfo(path).size() > 0);
        QVERIFY(!controller.exporting());
    }
};

REGISTER_TEST(HostFileDialogsTest)
#include "test_file_dialogs.moc"
