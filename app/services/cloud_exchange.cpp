#include "app/services/cloud_exchange.h"

#include "app/async/next_emission.h"
#include "app/services/cloud_error.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>


namespace cloud_detail {

namespace {

// Errors below 200 come from the connection (or a proxy), not from an HTTP
// status: an answer that ends with one of them is not complete.
bool isConnectionError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && int(error) < 200;
}

const char *errorKey(QNetworkReply::NetworkError error) {
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(error));
    return key ? key : "UnknownNetworkError";
}

}  // namespace

CloudExchange::CloudExchange(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                             Settings settings)
    : m_request(std::move(request)), m_method(std::move(method)), m_outgoing(std::move(body)), m_settings(settings) {
    m_connectTimer.setSingleShot(true);
    m_totalTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { stopEarly(Result::ConnectTimeout); });
    connect(&m_totalTimer, &QTimer::timeout, this, [this] { stopEarly(Result::TotalTimeout); });
}

CloudExchange::~CloudExchange() {
    // Destroying the manager aborts a reply still open.
    if (m_reply) m_reply->disconnect(this);
}

void CloudExchange::start() {
    m_manager = new QNetworkAccessManager(this);
    if (m_settings.noProxy) m_manager->setProxy(QNetworkProxy::NoProxy);
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_request.setTransferTimeout(0);  // inactivity only; our own limits apply

    m_totalTimer.start(m_settings.totalTimeout);
    m_connectTimer.start(m_settings.connectTimeout);

    QNetworkReply *reply = nullptr;
    if (m_outgoing) {
        m_request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(m_outgoing->size()));
        reply = m_manager->sendCustomRequest(m_request, m_method, *m_outgoing);
    } else if (m_method == "GET") {
        reply = m_manager->get(m_request);
    } else {
        // No body: post() would add a form content type of its own.
        reply = m_manager->sendCustomRequest(m_request, m_method);
    }
    m_reply = reply;
    connect(reply, &QNetworkReply::encrypted, this, &CloudExchange::onConnected);
    connect(reply, &QNetworkReply::requestSent, this, &CloudExchange::onConnected);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0) onConnected();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &CloudExchange::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &CloudExchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &CloudExchange::onFinished);
    if (reply->isFinished()) onFinished();
}

void CloudExchange::onConnected() {
    m_connected = true;
    m_connectTimer.stop();
}

void CloudExchange::onMetaData() {
    onConnected();
    if (!m_reply) return;
    if (headersTooLarge()) {
        stopEarly(Result::TooLarge);
        return;
    }
    bool known = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > m_settings.maxBodyBytes) stopEarly(Result::TooLarge);
}

// The network layer hands the header over only once it is complete, so it is
// capped when it arrives and before anything of it is kept.
bool CloudExchange::headersTooLarge() const {
    qint64 bytes = 0;
    for (const auto &[name, value] : m_reply->rawHeaderPairs())
        bytes += name.size() + value.size() + 4;
    return bytes > m_settings.maxHeaderBytes;
}

void CloudExchange::onReadyRead() {
    onConnected();
    takeAvailable();
}

// Moves what has arrived into the body; refuses it (and stops) when it would
// pass the cap. QNAM hands over decoded bytes, so the cap counts those.
bool CloudExchange::takeAvailable() {
    if (!m_reply || m_stopReason) return false;
    const qint64 available = m_reply->bytesAvailable();
    if (available <= 0) return true;
    if (m_body.size() + available > m_settings.maxBodyBytes) {
        stopEarly(Result::TooLarge);
        return false;
    }
    m_body.append(m_reply->read(available));
    return true;
}

void CloudExchange::stopEarly(Result reason) {
    if (m_done || m_stopReason) return;
    // The reason goes first: abort() may emit finished() right away.
    m_stopReason = reason;
    if (m_reply) m_reply->abort();
    if (!m_done) finish(reason);
}

void CloudExchange::onFinished() {
    if (m_done || !m_reply) return;
    if (m_stopReason) {
        finish(*m_stopReason);
        return;
    }
    if (!takeAvailable()) return;  // stopEarly finished it

    const QNetworkReply::NetworkError error = m_reply->error();
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_errorName = errorKey(error);
    if (!statusValue.isValid()) {
        finish(m_connected ? Result::ConnectionLost : Result::ConnectFailed);
        return;
    }
    m_status = statusValue.toInt();
    if (isConnectionError(error) || (m_status >= 200 && m_status <= 299 && error != QNetworkReply::NoError)) {
        // A status arrived but the body did not come whole.
        finish(Result::ConnectionLost);
        return;
    }
    if (headersTooLarge()) {
        finish(Result::TooLarge);
        return;
    }
    for (const auto &[name, value] : m_reply->rawHeaderPairs()) {
        const QByteArray key = name.toLower();
        auto it = m_headers.find(key);
        if (it == m_headers.end())
            m_headers.insert(key, value);
        else
            *it += ", " + value;
    }
    finish(Result::Answer);
}

void CloudExchange::finish(Result result) {
    if (m_done) return;
    m_done = true;
    m_result = result;
    m_connectTimer.stop();
    m_totalTimer.stop();
    if (result != Result::Answer) {
        m_body.clear();
        m_headers.clear();
    }
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished()) m_reply->abort();
    }
    emit done();
}

void SharedOp::finish(std::exception_ptr error) {
    if (m_done) return;
    m_done = true;
    m_error = std::move(error);
    emit finished();
}

QCoro::Task<> awaitShared(std::shared_ptr<SharedOp> op) {
    if (!op->isDone()) {
        const auto finished = co_await nextEmission(op.get(), &SharedOp::finished);
        if (!finished) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
    }
    if (op->error()) std::rethrow_exception(op->error());
}

}  // namespace cloud_detail
