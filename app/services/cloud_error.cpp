/*
 * Builds the message each cloud failure hands to its base class, so what() returns a finished
 * string and the status, code or reason stays readable separately.
 */
#include "app/services/cloud_error.h"

namespace {

std::string networkText(CloudNetworkError::Reason reason, const char *detail) {
    std::string text;
    switch (reason) {
    case CloudNetworkError::Reason::ConnectTimeout: text = "network failure: connect time-out"; break;
    case CloudNetworkError::Reason::ConnectionFailed: text = "network failure: could not connect"; break;
    case CloudNetworkError::Reason::ConnectionLost: text = "network failure: connection lost"; break;
    case CloudNetworkError::Reason::ClientClosed: text = "network failure: client closed"; break;
    }
    // A null or empty detail adds nothing, so the text never ends in empty brackets.
    if (detail && *detail) {
        text += " (";
        text += detail;
        text += ')';
    }
    return text;
}

}  // namespace

// The base class is initialised first, so code is still whole when the message copies it and is
// moved into m_code only afterwards.
CloudError::CloudError(int status, QString code)
    : CloudFailure("cloud error " + std::to_string(status) + ' ' + code.toStdString()), m_status(status),
      m_code(std::move(code)) {}

CloudNetworkError::CloudNetworkError(Reason reason, const char *detail)
    : CloudFailure(networkText(reason, detail)), m_reason(reason) {}

CloudTimeoutError::CloudTimeoutError() : CloudFailure("cloud call timed out") {}

CloudFormatError::CloudFormatError(const char *message)
    : CloudFailure(std::string("unexpected answer format: ") + message) {}
