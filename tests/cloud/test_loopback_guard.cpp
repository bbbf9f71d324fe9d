// The test programs' loopback guard: a service left at the build's own
// address asks no outside name; its request fails at once on a closed
// loopback port, and the guard names the host.
#include "app/build_config.h"
#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"
#include "app/services/updater.h"
#include "support/async_test.h"
#include "support/loopback_guard.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUrl>

#include <memory>
#include <string>

class LoopbackGuardTest : public QObject {
    Q_OBJECT
private slots:
    void theBuildsOwnHostsAreNeverAsked() {
        testing::CaughtOutsideHosts caught;
        CloudOptions options;  // the build's API base
        options.secureStore = std::make_shared<testing::MemorySecureStore>();
        CloudProjects client(options);
        auto answer = testing::start(client.quoteJson({QStringLiteral("catalog")}, false));
        QTRY_VERIFY_WITH_TIMEOUT(answer->done, 10000);
        const auto failure = testing::failureAs<CloudNetworkError>(answer->error);
        QVERIFY2(failure, testing::errorText(answer->error).c_str());
        // Refused on the loopback port at once; a lookup would have ended in
        // "host not found" here.
        QCOMPARE(failure->reason(), CloudNetworkError::Reason::ConnectionFailed);
        QVERIFY2(std::string(failure->what()).find("HostNotFound") == std::string::npos, failure->what());

        Updater updater;  // the build's update manifest
        updater.setCurrentVersion(QStringLiteral("1.3.8"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\A\\[updater\\] check failed: ")));
        auto checked = testing::start(updater.check(false));
        QTRY_VERIFY_WITH_TIMEOUT(checked->done, 10000);
        QVERIFY(checked->value && !*checked->value);

        const QStringList hosts{QUrl(QString::fromLatin1(buildconfig::kApiBase)).host(),
                                QUrl(QString::fromLatin1(buildconfig::kUpdateManifest)).host()};
        QCOMPARE(caught.asked(), hosts);
    }
};

REGISTER_TEST(LoopbackGuardTest)
#include "test_loopback_guard.moc"
