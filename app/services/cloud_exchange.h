#pragma once

// Internals of CloudProjects: one HTTP exchange with its own time limits and
// size cap, and the shared outcome of a single-flight operation.
#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace cloud_detail {

// Runs one request on a manager of its own (never shared, never reused) and
// emits done() exactly once. The connect limit ends when the request is on
// the wire (or TLS is up, or the first answer data arrives); the total limit
// covers everything up to the last byte. Redirects are left to the caller.
class CloudExchange : public QObject {
    Q_OBJECT

public:
    enum class Result {
        Answer,          // an HTTP answer, complete: status, headers, body
        TooLarge,        // the body or the header lines would pass their cap
        ConnectTimeout,  // the connect limit passed
        TotalTimeout,    // the total limit passed
        ConnectFailed,   // refused, not found, TLS failure...
        ConnectionLost,  // dropped after the request went out, or a truncated answer
    };

    struct Settings {
        std::chrono::milliseconds connectTimeout{8000};
        std::chrono::milliseconds totalTimeout{25000};
        qint64 maxBodyBytes = 0;
        // Names and values of the answer's header lines together.
        qint64 maxHeaderBytes = 64 * 1024;
        bool noProxy = false;  // loopback bases never go through a proxy
    };

    CloudExchange(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body, Settings settings);
    ~CloudExchange() override;

    void start();
    bool isDone() const { return m_done; }

    Result result() const { return m_result; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    const QMap<QByteArray, QByteArray> &headers() const { return m_headers; }
    // A fixed name of the network error (an enum key), for messages.
    const char *errorName() const { return m_errorName; }

signals:
    void done();

private:
    void onConnected();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void stopEarly(Result reason);
    bool takeAvailable();
    bool headersTooLarge() const;
    void finish(Result result);

    QNetworkRequest m_request;
    QByteArray m_method;
    std::optional<QByteArray> m_outgoing;
    Settings m_settings;

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_connectTimer;
    QTimer m_totalTimer;
    bool m_connected = false;
    std::optional<Result> m_stopReason;
    bool m_done = false;

    Result m_result = Result::ConnectFailed;
    int m_status = 0;
    QByteArray m_body;
    QMap<QByteArray, QByteArray> m_headers;
    const char *m_errorName = "";
};

// The outcome of an operation in flight that later callers share. Waiters
// hold it by shared_ptr, so it outlives whoever started the operation.
class SharedOp : public QObject {
    Q_OBJECT

public:
    bool isDone() const { return m_done; }
    void finish(std::exception_ptr error);
    const std::exception_ptr &error() const { return m_error; }

signals:
    void finished();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};

// Waits for the operation and raises its failure, if any.
QCoro::Task<> awaitShared(std::shared_ptr<SharedOp> op);

}  // namespace cloud_detail
