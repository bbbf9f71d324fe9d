#pragma once

// Tests never leave the machine. Every test program that can speak to the
// network runs with this proxy factory (runRegisteredTests installs it): it
// lets loopback hosts through and sends a request for any other host to a
// closed loopback port as its proxy, so that the name is never looked up,
// and it fails the test that asked (and the program, should no test be
// running then). A service a test forgot to point at its fake thus fails
// that test instead of asking the real host.
#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace testing {

inline bool isLoopbackHost(const QString &host) {
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

struct OutsideHosts {
    QMutex mutex;
    QStringList asked;    // by a test that expected it (CaughtOutsideHosts)
    int catching = 0;     // CaughtOutsideHosts alive
    bool failed = false;  // asked unexpectedly: the program fails
};

inline OutsideHosts &outsideHosts() {
    static OutsideHosts hosts;
    return hosts;
}

class LoopbackOnlyProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override {
        const QString host = query.peerHostName().isEmpty() ? query.url().host() : query.peerHostName();
        if (isLoopbackHost(host)) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        bool expected = false;
        {
            OutsideHosts &hosts = outsideHosts();
            QMutexLocker lock(&hosts.mutex);
            expected = hosts.catching > 0;
            if (expected)
                hosts.asked << host;
            else
                hosts.failed = true;
        }
        if (!expected) {
            const QByteArray text = (QStringLiteral("A test asked for the outside host ") + host).toUtf8();
            std::fprintf(stderr, "%s\n", text.constData());
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                QTest::qFail(text.constData(), __FILE__, __LINE__);
        }
        // Port 9 (discard) is closed on loopback: the request fails at once.
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
    }
};

inline void installLoopbackGuard() { QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory); }

// While it lives, requests for outside hosts are collected instead of
// failing the test (they still go nowhere): for the tests of the guard.
class CaughtOutsideHosts {
public:
    CaughtOutsideHosts() {
        QMutexLocker lock(&outsideHosts().mutex);
        ++outsideHosts().catching;
        outsideHosts().asked.clear();
    }
    ~CaughtOutsideHosts() {
        QMutexLocker lock(&outsideHosts().mutex);
        --outsideHosts().catching;
    }
    CaughtOutsideHosts(const CaughtOutsideHosts &) = delete;
    CaughtOutsideHosts &operator=(const CaughtOutsideHosts &) = delete;

    QStringList asked() const {
        QMutexLocker lock(&outsideHosts().mutex);
        return outsideHosts().asked;
    }
};

}  // namespace testing
