/*
 * Supplies the quotation code's constant lists and turns loosely typed JSON into optionals,
 * pointers or null. The lists are function-local statics: built at the first call and returned by
 * reference, they do not depend on the initialisation order of other files. member() treats a
 * non-object, a missing key and a null alike, and rowsAt() and valueAt() build on that.
 * decimalText() and percentText() write numbers without superfluous zeros, so equal values give
 * equal texts.
 */
#include "app/quote/screen/quote_tables.h"

#include "app/services/json_fields.h"

#include <QRegularExpression>

namespace quote {

const QList<Choice> &controlModes() {
    static const QList<Choice> modes = {
        {QStringLiteral("sync"), QStringLiteral("同步")},
        {QStringLiteral("async"), QStringLiteral("异步")},
        {QStringLiteral("dual"), QStringLiteral("双模")},
    };
    return modes;
}

const std::vector<qint64> &standardLoadTiers() {
    static const std::vector<qint64> tiers = {4, 6, 8, 10};
    return tiers;
}

const QList<Choice> &equipmentKinds() {
    static const QList<Choice> kinds = {
        {QStringLiteral("power"), QStringLiteral("电源")},
        {QStringLiteral("receiver"), QStringLiteral("接收卡")},
        {QStringLiteral("processor"), QStringLiteral("处理器")},
        {QStringLiteral("structure"), QStringLiteral("屏体结构")},
        {QStringLiteral("cabinet"), QStringLiteral("屏体箱体")},
        {QStringLiteral("distribution"), QStringLiteral("配电柜")},
    };
    return kinds;
}

QString equipmentLabel(const QString &kind) {
    for (const Choice &choice : equipmentKinds())
        if (choice.value == kind) return choice.label;
    return kind;
}

// Each kind here must also stand in equipmentKinds(), or equipmentLabel() returns the bare kind
// and the form shows that as the select's label.
const QStringList &itemChoiceKinds() {
    static const QStringList kinds = {QStringLiteral("structure"), QStringLiteral("cabinet"),
                                      QStringLiteral("distribution")};
    return kinds;
}

QString accessoryLabel(const QString &kind) {
    static const QList<Choice> labels = {
        {QStringLiteral("magnet"), QStringLiteral("磁铁")},
        {QStringLiteral("ribbon"), QStringLiteral("排线")},
        {QStringLiteral("network"), QStringLiteral("成品网线")},
        {QStringLiteral("power5v"), QStringLiteral("5 V 电源线")},
        {QStringLiteral("power220v"), QStringLiteral("220 V 三芯线")},
    };
    for (const Choice &choice : labels)
        if (choice.value == kind) return choice.label;
    return kind;
}

const QList<FixedService> &fixedServices() {
    // The entries are filled by position and every field is a QString, so reordering the struct's
    // fields would still compile and put the texts in the wrong places.
    static const QList<FixedService> services = {
        {QStringLiteral("service"), QStringLiteral("技术服务"), QStringLiteral("㎡"),
         QStringLiteral("安装调试、使用培训、售后服务"), QStringLiteral("留空用显示面积"), QStringLiteral("元/㎡")},
        {QStringLiteral("computer"), QStringLiteral("控制电脑"), QStringLiteral("台"), QStringLiteral("双输出显卡"),
         QString(), QStringLiteral("元")},
        {QStringLiteral("cooling"), QStringLiteral("散热设备"), QStringLiteral("台"), QStringLiteral("空调或排风扇"),
         QString(), QStringLiteral("元")},
        {QStringLiteral("audio"), QStringLiteral("音响功放"), QStringLiteral("套"), QStringLiteral("功放与音响"),
         QString(), QStringLiteral("元")},
        {QStringLiteral("wiring"), QStringLiteral("外部布线"), QStringLiteral("米"), QStringLiteral("屏体以外的布线"),
         QString(), QStringLiteral("元")},
        {QStringLiteral("shipping"), QStringLiteral("车旅运输"), QStringLiteral("次"),
         QStringLiteral("送货并搬运至现场"), QString(), QStringLiteral("元")},
        {QStringLiteral("install"), QStringLiteral("施工配套"), QStringLiteral("次"),
         QStringLiteral("脚手架、防护装置、吊车等"), QString(), QStringLiteral("元")},
    };
    return services;
}

const QStringList &fixedServiceIds() {
    // Derived from fixedServices() once, so both lists keep the same ids in the same order.
    static const QStringList ids = [] {
        QStringList out;
        for (const FixedService &service : fixedServices())
            out << service.id;
        return out;
    }();
    return ids;
}

// The pointer leads into `map` and is good only while that document lives unchanged. ordered_json
// keeps an object's members in a vector, so even adding another member can move this one.
const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> textOf(const Json &value) {
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> textAt(const Json &map, const char *key) { return jsonfields::textAt(map, key); }

// The rows are pointers into `map`, not copies, and the caller has to keep the document alive
// while using them.
std::vector<const Json *> rowsAt(const Json &map, const char *key) {
    std::vector<const Json *> rows;
    const Json *list = member(map, key);
    if (!list || !list->is_array()) return rows;
    for (const Json &row : *list)
        if (row.is_object()) rows.push_back(&row);
    return rows;
}

// Returns a copy, which stays usable after `map` is gone.
Json valueAt(const Json &map, const char *key) {
    const Json *value = member(map, key);
    return value ? *value : Json(nullptr);
}

std::optional<QString> decimalText(const Json &value) {
    QString text;
    if (value.is_string())
        text = QString::fromStdString(value.get<std::string>()).trimmed();
    else if (const auto integer = jsonfields::int64Of(value))
        text = QString::number(*integer);
    else if (value.is_number_float())
        text = QString::number(value.get<double>(), 'f', 9);
    else
        return std::nullopt;
    // Digits are required before the point but not after it: "5." reads as "5", while ".5", "1e3"
    // and an empty text give none.
    static const QRegularExpression pattern(QStringLiteral("^([+-]?)(\\d+)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QString whole = match.captured(2);
    QString fraction = match.captured(3);
    // Stops at the last digit, so "000" keeps one "0". With the loop below, "007.50" becomes
    // "7.5".
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // Checked after trimming, so that "-0.00" loses its sign and gives "0". A plus sign is dropped
    // as well: "+5" gives "5".
    const bool zero = whole == QStringLiteral("0") && fraction.isEmpty();
    const QString sign = match.captured(1) == QStringLiteral("-") && !zero ? QStringLiteral("-") : QString();
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

QString percentText(qint64 basisPoints) {
    const bool negative = basisPoints < 0;
    // The sign is set aside because division and remainder work towards zero: -5 / 100 is 0, which
    // would lose the minus. With the magnitude 5 the result is "-0.05".
    const qint64 magnitude = negative ? -basisPoints : basisPoints;
    QString text = QString::number(magnitude / 100);
    const qint64 rest = magnitude % 100;
    if (rest != 0) {
        // Padding to two digits keeps the place value: a rest of 5 becomes "05", not "5". A rest
        // of 50 gives "50" and is cut to "5", so 650 reads "6.5".
        QString digits = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

}  // namespace quote
