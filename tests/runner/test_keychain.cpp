/*
 * Takes one entry of the host's credential store through its whole life: absent, written, read
 * back, removed, absent again. The steps share one key and each needs the one before; every call
 * is started as a task and polled for up to ten seconds.
 */
#include "runner/host_plugin_impl.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QTest>

// The host's credential store against a throwaway keyring.
class TestKeychain : public QObject {
    Q_OBJECT

private slots:
    void writeReadAndRemove() {
        KeychainSecureStore store(QStringLiteral("Orvanel-test"));
        const QString key = QStringLiteral("zelvanor.test.session");

        auto missing = testing::start(store.read(key));
        QTRY_VERIFY_WITH_TIMEOUT(missing->done, 10000);
        QVERIFY2(!missing->error, testing::errorText(missing->error).c_str());
        // A missing entry is a successful read with an empty optional, so callers can tell it from
        // a failure.
        QVERIFY(!missing->value->has_value());

        auto written = testing::start(store.write(key, QStringLiteral("[\"tok\",123]")));
        QTRY_VERIFY_WITH_TIMEOUT(written->done, 10000);
        QVERIFY2(!written->error, testing::errorText(written->error).c_str());

        auto read = testing::start(store.read(key));
        QTRY_VERIFY_WITH_TIMEOUT(read->done, 10000);
        QVERIFY(!read->error);
        // value_or() makes a lost entry show up as a failed comparison instead of a read of an
        // empty optional.
        QCOMPARE(read->value->value_or(QString()), QStringLiteral("[\"tok\",123]"));

        auto removed = testing::start(store.remove(key));
        QTRY_VERIFY_WITH_TIMEOUT(removed->done, 10000);
        QVERIFY(!removed->error);
        auto again = testing::start(store.read(key));
        QTRY_VERIFY_WITH_TIMEOUT(again->done, 10000);
        QVERIFY(!again->error);
        QVERIFY(!again->value->has_value());

        // Removing what is not there is no failure.
        auto removedAgain = testing::start(store.remove(key));
        QTRY_VERIFY_WITH_TIMEOUT(removedAgain->done, 10000);
        QVERIFY(!removedAgain->error);
    }
};

REGISTER_TEST(TestKeychain)
TEST_MAIN(QCoreApplication)
#include "test_keychain.moc"
