#pragma once

// The four ways a cloud call fails. Callers tell them apart by type and map
// each to their own message:
//   CloudError         the service (or the client on its behalf) refused: status + code
//   CloudNetworkError  no connection, connection lost, or the connect limit passed
//   CloudTimeoutError  the limit on the whole call passed
//   CloudFormatError   an answer or the saved session is not the expected JSON
// None of them carries a token, a body or an excerpt of an answer: their
// texts are safe to log.
#include <QString>

#include <exception>
#include <string>

class CloudFailure : public std::exception {
public:
    const char *what() const noexcept override { return m_what.c_str(); }

protected:
    explicit CloudFailure(std::string what) : m_what(std::move(what)) {}

private:
    std::string m_what;
};

class CloudError : public CloudFailure {
public:
    CloudError(int status, QString code);

    int status() const { return m_status; }
    const QString &code() const { return m_code; }

    // Client-side codes.
    static constexpr const char kUnauthenticated[] = "UNAUTHENTICATED";    // 401
    static constexpr const char kProjectTooLarge[] = "PROJECT_TOO_LARGE";  // 413
    static constexpr const char kRequestFailed[] = "REQUEST_FAILED";       // refusal without a readable code
    static constexpr const char kInvalidRequest[] = "INVALID_REQUEST";     // 400, refused before sending

    static CloudError unauthenticated() { return CloudError(401, QString::fromLatin1(kUnauthenticated)); }
    static CloudError projectTooLarge() { return CloudError(413, QString::fromLatin1(kProjectTooLarge)); }
    static CloudError invalidRequest() { return CloudError(400, QString::fromLatin1(kInvalidRequest)); }

private:
    int m_status;
    QString m_code;
};

class CloudNetworkError : public CloudFailure {
public:
    enum class Reason {
        ConnectTimeout,    // the connection was not up within the connect limit
        ConnectionFailed,  // refused, host not found, TLS failure and the like
        ConnectionLost,    // dropped while the call was under way
        ClientClosed,      // the client went away while the call waited
    };
    // `detail` must be a fixed text (an error name), never outside data.
    explicit CloudNetworkError(Reason reason, const char *detail = nullptr);
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

class CloudTimeoutError : public CloudFailure {
public:
    CloudTimeoutError();
};

class CloudFormatError : public CloudFailure {
public:
    // A fixed message naming what was wrong; never an excerpt of the bytes.
    explicit CloudFormatError(const char *message);
};
