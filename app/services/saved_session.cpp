#include "app/services/saved_session.h"

#include "app/services/cloud_error.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

QString SessionRecord::toText() const {
    Json array = Json::array({token.toStdString(), expiresAt});
    return QString::fromStdString(array.dump());
}

SessionRecord SessionRecord::fromText(const QString &text) {
    Json doc;
    try {
        doc = Json::parse(text.toStdString());
    } catch (const Json::exception &) {
        throw CloudFormatError("saved session is not JSON");
    }
    if (!doc.is_array() || doc.size() != 2 || !doc[0].is_string() || !doc[1].is_number_integer()
        || (doc[1].is_number_unsigned() && doc[1].get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        throw CloudFormatError("saved session is not [token, expiry]");
    return {QString::fromStdString(doc[0].get<std::string>()), doc[1].get<qint64>()};
}

SavedSession::SavedSession(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) {}

std::shared_ptr<SecureStore> SavedSession::store() const {
    if (m_store) return m_store;
    if (auto registered = hostPlugins().secureStore) return registered;
    throw SecureStoreError("no secure store is available");
}

QCoro::Task<std::optional<QString>> SavedSession::read() {
    auto target = store();  // held across the wait
    auto text = co_await target->read(QString::fromLatin1(kKey));
    co_return text;
}

QCoro::Task<> SavedSession::write(QString text) {
    auto target = store();
    co_await target->write(QString::fromLatin1(kKey), std::move(text));
}

QCoro::Task<> SavedSession::remove() {
    auto target = store();
    co_await target->remove(QString::fromLatin1(kKey));
}
