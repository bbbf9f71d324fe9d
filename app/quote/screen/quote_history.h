#pragma once

// The quote history's rules that need no workspace state: reading the
// service's list and open answers, the list order, the highlight, applying a
// pin or a delete to the rows, and the texts a saved quote refills the form
// with. Decimals are shifted on their digits, never through floating point,
// so "3200" mm is exactly "3.2" m and 12345 fen exactly "123.45" yuan.
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace quote_history {

using Json = nlohmann::ordered_json;

// The "quotes" list of a list answer, rows unchanged and in the service's
// order. Every row must be an object with a text "id" and "name" and an
// integer "createdAt", and a "pinnedAt" that is an integer, null or absent;
// anything else throws CloudFormatError.
Json rowsFrom(const Json &answer);
// The "quote" of an open answer: an object with a text "id" and "name" and
// the objects "input" and "result"; else CloudFormatError.
Json openedQuoteFrom(const Json &answer);

// Pinned rows first (the latest pin first; no pin counts as 0), then the
// newest "createdAt", then the higher "id" in code-unit order.
void sortRows(Json &rows);

// The highlight once `rows` are shown: the same id while a row has it; else,
// unless the user started a new quote (`deselected`), the first row's id
// (none for no rows).
std::optional<QString> highlightAfterLoad(const Json &rows, const std::optional<QString> &selected, bool deselected);

// The answer's "pinnedAt" (null after unpinning) on the row with `id`, then sorted.
void applyPin(Json &rows, const QString &id, const Json &pinnedAt);
// Removes the rows with `id`; returns the highlight: unchanged, or the first
// remaining row's id (none when empty) when the deleted row was highlighted.
std::optional<QString> applyDelete(Json &rows, const QString &id, const std::optional<QString> &selected);

// Millimetres (a decimal text or an integer) as metres with at most 9
// decimals, rounded half away from zero, trailing zeros and point dropped:
// "3200" gives "3.2", 1000 gives "1", "1600.5" gives "1.6005". Anything that
// is no decimal number gives "".
QString metresText(const Json &millimetres);
// An integer amount in fen as yuan without trailing zeros: 150000 gives
// "1500", 12345 "123.45", 12340 "123.4", 5 "0.05". A non-integer gives "".
QString yuanText(const Json &fen);

// The three texts of one fixed service.
struct ServiceTexts {
    QString quantity;
    QString unitPrice;
    QString notes;
    friend bool operator==(const ServiceTexts &, const ServiceTexts &) = default;
};
// Per service id: from the saved item "fixed-" + id of the input's
// "customItems" (its quantity text, its "unitPriceFen" as yuanText, its
// notes), all empty without such an item.
QMap<QString, ServiceTexts> serviceTextsFrom(const Json &input, const QStringList &serviceIds);
// The inserted item ids: every "id" of "customItems", and "fixed-" + each
// text of "optionalServiceIds".
QSet<QString> insertedIdsFrom(const Json &input);
// Copies of the saved "customItems" that are the user's own (not "fixed-" +
// a service id), in order.
Json customItemsFrom(const Json &input, const QStringList &serviceIds);

}  // namespace quote_history
