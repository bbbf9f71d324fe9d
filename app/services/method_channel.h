#pragma once

// An in-process method channel between the library and the desktop host: a
// method name and one argument in, one answer out, in both directions, always
// answered synchronously on the main thread. Values are the standard codec's
// kinds as QVariant: null, bool, integer, double, text, bytes, list and map.
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

struct MethodResponse {
    enum class Kind { Success, NotImplemented, Error };
    Kind kind = Kind::Success;
    QVariant value;        // the answer, for Success
    QString errorCode;     // for Error
    QString errorMessage;  // for Error

    static MethodResponse success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}}; }
    static MethodResponse notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }
    static MethodResponse error(QString code, QString message) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    bool isSuccess() const { return kind == Kind::Success; }
};

class MethodChannel {
public:
    using Handler = std::function<MethodResponse(const QString &method, const QVariant &argument)>;

    // The channel of this name, made on first use and kept for the process.
    static MethodChannel &named(const QString &name);

    QString name() const { return m_name; }

    // The host serves calls from the library; the library serves calls from
    // the host. An empty handler removes it.
    void setHostHandler(Handler handler) { m_host = std::move(handler); }
    void setLibraryHandler(Handler handler) { m_library = std::move(handler); }

    // A call without a handler on the other side is not implemented. A handler
    // that throws answers with an error instead of unwinding into the caller.
    MethodResponse invokeHost(const QString &method, const QVariant &argument = {}) const;
    MethodResponse invokeLibrary(const QString &method, const QVariant &argument = {}) const;

private:
    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    static MethodResponse dispatch(const Handler &handler, const QString &method, const QVariant &argument);

    QString m_name;
    Handler m_host;
    Handler m_library;
};

inline constexpr char kDesktopChannelName[] = "zelvanor_suite/desktop";

inline MethodChannel &desktopChannel() { return MethodChannel::named(QString::fromLatin1(kDesktopChannelName)); }
