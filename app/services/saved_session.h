#pragma once

// The saved cloud session: one text entry of the secure key-value store,
// holding the compact JSON [token, expiresAt]. Nothing else of the session is
// kept on disk.
#include "app/services/host_plugins.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

struct SessionRecord {
    QString token;
    qint64 expiresAt = 0;  // ms since the epoch

    // Compact JSON text ["token",123].
    QString toText() const;
    // Throws CloudFormatError unless the text is a two-element array of a
    // text and an integer.
    static SessionRecord fromText(const QString &text);
};

class SavedSession {
public:
    static constexpr const char kKey[] = "zelvanor.cloud.session";

    // A null store means the one the host registered, looked up at each use
    // (the host may register it after this object is made).
    explicit SavedSession(std::shared_ptr<SecureStore> store = {});

    // The stored text, or none when there is no entry. Store failures throw
    // SecureStoreError, also when no store is available.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read();
    [[nodiscard]] QCoro::Task<> write(QString text);
    // A missing entry is no failure.
    [[nodiscard]] QCoro::Task<> remove();

private:
    std::shared_ptr<SecureStore> store() const;
    std::shared_ptr<SecureStore> m_store;
};
