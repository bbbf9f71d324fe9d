#pragma once

// The quotation workspace's fixed tables and small readers of outside JSON
// (the catalog document, cached records): a value of another type reads as
// absent, never as a thrown type error.
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quote {

using Json = nlohmann::ordered_json;

// One entry of a select: the stored value and the label shown.
struct Choice {
    QString value;
    QString label;
    bool operator==(const Choice &) const = default;
};

// "sync" 同步, "async" 异步, "dual" 双模, in this order.
const QList<Choice> &controlModes();
// The standard modules per power supply: 4, 6, 8, 10.
const std::vector<qint64> &standardLoadTiers();
// "power" 电源 … "distribution" 配电柜; the label of an unknown kind is the kind.
const QList<Choice> &equipmentKinds();
QString equipmentLabel(const QString &kind);
// The kinds the form offers an item choice for: structure, cabinet, distribution.
const QStringList &itemChoiceKinds();
// "magnet" 磁铁 …; the label of an unknown kind is the kind.
QString accessoryLabel(const QString &kind);
// The fixed optional services in their order: "service" 技术服务, "computer" 控制电脑, …
struct FixedService {
    QString id;
    QString name;
    QString unit;
    QString defaultNote;   // the notes field's hint and the note of a blank one
    QString quantityHint;  // empty: none
    QString priceUnit;
};
const QList<FixedService> &fixedServices();
const QStringList &fixedServiceIds();

// ---- tolerant reads ----

// The member `key` of `map`, or nullptr when `map` is no object, lacks it or
// holds null there.
const Json *member(const Json &map, const char *key);
// A JSON text as QString; none for any other value.
std::optional<QString> textOf(const Json &value);
std::optional<QString> textAt(const Json &map, const char *key);
// The object rows of the list `map`[key]; a missing or non-list value gives
// none, and elements that are not objects are skipped.
std::vector<const Json *> rowsAt(const Json &map, const char *key);
// The member, or null when absent (versions compare with their absence).
Json valueAt(const Json &map, const char *key);

// A number or a decimal text in its canonical form ("320.0" and 320 give
// "320"); none when it does not read as a decimal number.
std::optional<QString> decimalText(const Json &value);

// Basis points as a percent text: 1300 gives "13", 650 "6.5", 5 "0.05".
QString percentText(qint64 basisPoints);

}  // namespace quote
