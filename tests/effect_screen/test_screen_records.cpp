// The video tool inside its records panel, against the fake cloud service:
// a scene with a picture is saved with its local media link, and a fresh
// screen (as after a restart) opens it with the picture relinked.
#include "drawing_screen/fake_file_dialogs.h"
#include "effect_screen/editor_test_support.h"
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/effect/screen/effect_bars.h"
#include "app/effect/screen/effect_workspace.h"
#include "app/widgets/workbench_sidebar.h"
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"
#include "app/services/saved_session.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/record_list.h"
#include "app/widgets/workbench_buttons.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace effect;
using testing::commitText;

namespace {

// Saves a scene with a background picture through the records panel, then opens that record in a
// second EffectScreen and expects the same scene and picture. The fake service, the project store,
// the client and the storage folder outlive the first screen, so the second finds what it left
// there. Saving, listing and opening finish later through the event loop, so the test waits with
// QTRY checks before it goes on. init() builds the parts in order of dependence and cleanup()
// takes them down in reverse.
constexpr qint64 kHour = 3'600'000;

template <typename T>
T *byName(QWidget *root, const QString &name) {
    return testing::findVisibleByAccessibleName<T>(root, name);
}

}  // namespace

class EffectScreenRecordsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<testing::FakeCloudService> m_service;
    // Built on a reference to m_service, so it has to go before the service does.
    std::unique_ptr<testing::FakeProjectStore> m_projects;
    std::shared_ptr<testing::MemorySecureStore> m_secrets;
    std::unique_ptr<CloudProjects> m_client;
    // Works with the bare pointer of m_client and must be destroyed before it. cleanup() does this
    // explicitly, and the member order gives the same result.
    std::unique_ptr<EffectScreen> m_screen;
    std::shared_ptr<screentest::FakeFileDialogs> m_dialogs;
    QString m_user;

    EffectEditor *editor() const { return m_screen->editor(); }
    ProjectRecordsState *panel() const { return m_screen->records()->state(); }
    // All four flags have to be down together, since one kind of work may end while another is
    // still running.
    bool settled() const {
        return !panel()->loading() && !panel()->busy() && !panel()->syncing() && !panel()->transferring();
    }
    // Returns null while no dialog is visible, so QTRY_VERIFY(dialog()) can wait for one to open.
    // Hidden dialogs are passed over because they may still be children of the screen.
    AppDialog *dialog() const {
        for (AppDialog *d : m_screen->findChildren<AppDialog *>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Used for the first screen and for the one after the restart. Both get the same client and
    // user, so only the screen's own state is new.
    void makeScreen() {
        m_screen = std::make_unique<EffectScreen>(m_client.get());
        m_screen->resize(1388, 860);
        m_screen->configure({.active = true, .userId = m_user});
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        QTRY_VERIFY(settled());
    }

private slots:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        // Set before anything touches the records, so that they are written to the temporary
        // folder; cleanup() takes the override away again.
        RecordStorage::setRootOverride(m_root->path());
        m_service = std::make_unique<testing::FakeCloudService>();
        m_projects = std::make_unique<testing::FakeProjectStore>(*m_service);
        m_secrets = std::make_shared<testing::MemorySecureStore>();
        m_client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_secrets));
        m_user = m_service->addUser("alice").id;
        // The session expires an hour from now, so it is still valid while the test runs. The
        // check below makes sure the client really signed in with it.
        testing::saveSession(*m_service, *m_secrets, m_user, QDateTime::currentMSecsSinceEpoch() + kHour);
        (void)testing::restoreSession(*m_client);
        QCOMPARE(m_client->userId(), std::optional<QString>(m_user));
        m_dialogs = screentest::installFakeDialogs();
        makeScreen();
    }
    void cleanup() {
        // The screen goes first because it uses the client, and the service goes last because the
        // store was built on it.
        m_screen.reset();
        m_client.reset();
        m_projects.reset();
        m_service.reset();
        RecordStorage::setRootOverride(std::nullopt);
    }

    void savedSceneOpensWithItsPicture() {
        QVERIFY(m_screen->workspace()->sidebar()->isAncestorOf(m_screen->records()->recordsSection()));
        QVERIFY(m_screen->workspace()->toolbar()->isAncestorOf(m_screen->records()->saveAction()));
        const QString picture = m_root->filePath(QStringLiteral("舞台.png"));
        QImage image(96, 54, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x80, 0x40));
        QVERIFY(image.save(picture, "PNG"));
        // The path the faked file dialog returns when pickBackground() asks for a picture.
        m_dialogs->answer = picture;
        auto picked = testing::start(editor()->pickBackground());
        QTRY_VERIFY(picked->done);
        // A second screen, with id 2, which is why the reopened scene must continue with id 3.
        editor()->addScreen();
        // A copy that outlives the first screen and is compared with the reopened scene.
        const Scene scene = editor()->scene();

        QTRY_VERIFY(m_screen->records()->saveAction()->isEnabled());
        QTest::mouseClick(m_screen->records()->saveAction(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        commitText(dialog()->findChild<AppTextField *>()->lineEdit(), QStringLiteral("东门效果"));
        QTest::mouseClick(byName<AppButton>(dialog(), QStringLiteral("保存")), Qt::LeftButton);
        QTRY_COMPARE(m_projects->projects(m_user).size(), 1);
        // The project reaching the service is not the end of the save, so this also waits until
        // nothing is left pending before it looks for the local link.
        QTRY_VERIFY(settled() && !panel()->pending());
        const testing::FakeProject stored = m_projects->projects(m_user)[0];
        QCOMPARE(stored.name, QStringLiteral("东门效果"));
        QVERIFY(stored.bytes.startsWith("{\"kind\":\"led-video\","));
        const QString key = editor()->media().find(1)->key;
        // The link file is found by user, project id and media key together, so the id has to come
        // from the stored project.
        QVERIFY(QFileInfo::exists(LocalMediaLinks().file(m_user, stored.id, key)));
        testing::shot(m_screen.get(), QStringLiteral("effect_screen"), QStringLiteral("records-saved"));

        // A fresh screen, as after a restart: the record opens with its picture.
        m_screen.reset();
        makeScreen();
        m_screen->records()->render();
        QTRY_COMPARE(m_screen->records()->recordList()->rows().size(), 1);
        QTest::mouseClick(m_screen->records()->recordList()->rows()[0]->button(), Qt::LeftButton);
        // Clicking a row does not open the record yet; a dialog asks first.
        QTRY_VERIFY(dialog());
        QTest::mouseClick(byName<AppButton>(dialog(), QStringLiteral("打开")), Qt::LeftButton);
        // The picture is back under its old media id 1, read through the local link.
        QTRY_VERIFY(editor()->resources().contains(1));
        QTRY_COMPARE(editor()->pendingReads(), 0);
        QCOMPARE(editor()->scene(), scene);
        // Opening a record starts a new history, so undo cannot step back to the scene before it.
        QCOMPARE(editor()->undoCount(), 0);
        QCOMPARE(editor()->nextScreenId(), 3);
        QVERIFY(editor()->assetsReady());
        m_screen->workspace()->refresh();
        testing::shot(m_screen.get(), QStringLiteral("effect_screen"), QStringLiteral("records-opened"));
    }
};

REGISTER_TEST(EffectScreenRecordsTest)
#include "test_screen_records.moc"
