/*
 * Keeps one channel per name and passes calls to the handler set for the other side. The two
 * invoke methods differ only in the handler they give to dispatch, which turns a missing handler
 * or a thrown exception into a MethodResponse. The handler runs inside the call, so its answer is
 * ready on return.
 */
#include "app/services/method_channel.h"

#include <QDebug>

#include <exception>
#include <memory>

MethodChannel &MethodChannel::named(const QString &name) {
    // Held by pointer so that a channel stays in place when the hash grows and references returned
    // earlier remain valid.
    static QHash<QString, std::shared_ptr<MethodChannel>> channels;
    auto &slot = channels[name];
    if (!slot) slot.reset(new MethodChannel(name));
    return *slot;
}

MethodResponse MethodChannel::dispatch(const Handler &handler, const QString &method, const QVariant &argument) {
    if (!handler) return MethodResponse::notImplemented();
    try {
        return handler(method, argument);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Method channel handler failed for" << method << ":" << e.what();
        return MethodResponse::error(QStringLiteral("HANDLER_FAILED"), QString::fromUtf8(e.what()));
    } catch (...) {
        qDebug().noquote() << "Method channel handler failed for" << method;
        return MethodResponse::error(QStringLiteral("HANDLER_FAILED"), QString());
    }
}

MethodResponse MethodChannel::invokeHost(const QString &method, const QVariant &argument) const {
    return dispatch(m_host, method, argument);
}

MethodResponse MethodChannel::invokeLibrary(const QString &method, const QVariant &argument) const {
    return dispatch(m_library, method, argument);
}
