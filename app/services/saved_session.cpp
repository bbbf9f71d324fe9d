/*
 * Turns a token and its expiry into compact JSON text and back, and moves such text in and out of
 * the secure store, which is looked up afresh by each call; the store side passes the text on
 * unparsed.
 */
#include "app/services/saved_session.h"

#include "app/services/cloud_error.h"
#include "app/services/json_fields.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// The record is one flat list.
constexpr int kMaxDepth = 4;

}  // namespace

QString SessionRecord::toText() const {
    Json array = Json::array({token.toStdString(), expiresAt});
    return QString::fromStdString(array.dump());
}

SessionRecord SessionRecord::fromText(const QString &text) {
    Json doc;
    try {
        doc = jsonfields::parseCapped(text.toUtf8(), kMaxDepth);
    } catch (const jsonfields::Unreadable &) {
        throw CloudFormatError("saved session is not JSON");
    }
    // The shape is tested before doc[1] is touched, so an object, a number or a one-element list
    // leaves expiry empty and ends in the same CloudFormatError.
    const auto expiry = doc.is_array() && doc.size() == 2 ? jsonfields::int64Of(doc[1]) : std::nullopt;
    if (!expiry || !doc[0].is_string()) throw CloudFormatError("saved session is not [token, expiry]");
    return {jsonfields::textOf(doc[0].get_ref<const std::string &>()), *expiry};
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
    // The local pointer keeps the store alive until the wait ends, even if the host registers
    // another one meanwhile.
    auto target = store();
    co_await target->write(QString::fromLatin1(kKey), std::move(text));
}

QCoro::Task<> SavedSession::remove() {
    auto target = store();
    co_await target->remove(QString::fromLatin1(kKey));
}
