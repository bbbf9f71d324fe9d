/*
 * Checks the service's list and open answers, keeps the rows in display order and turns a saved
 * input back into form texts. The functions share no mutable state: rows are changed in place in
 * the caller's value. The two readers throw on a malformed answer, while the later helpers settle
 * for an empty text, a 0 or an unchanged value. A pin change ends in a new sort, and both money
 * and length texts go through the same trimming of zeros.
 */
#include "app/quote/screen/quote_history.h"

#include "app/quote/screen/quote_tables.h"
#include "app/services/cloud_error.h"
#include "app/services/json_fields.h"

#include <QRegularExpression>

#include <algorithm>

namespace quote_history {

using quote::member;
using quote::textAt;

namespace {

// Marks a custom item that stands for a fixed service: the service "x" is saved under the id
// "fixed-x". The refill functions at the end rely on this form to tell such items from the user's
// own.
const QString kFixedPrefix = QStringLiteral("fixed-");

// A text, or an integer written in decimal.
std::optional<QString> plainText(const Json *value) {
    // A floating-point number gives none, so no rounded binary value can reach a form field or
    // metresText.
    if (!value) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    if (value->is_number_integer()) return QString::fromStdString(value->dump());
    return std::nullopt;
}

bool usableRow(const Json &row) {
    if (!textAt(row, "id") || !textAt(row, "name") || !jsonfields::int64At(row, "createdAt")) return false;
    const Json *pinned = member(row, "pinnedAt");
    // A pin of another type is refused here because sortRows would quietly read it as 0, as if the
    // row were not pinned.
    return !pinned || pinned->is_null() || jsonfields::int64At(row, "pinnedAt").has_value();
}

// "12.30" → "12.3", "5.00" → "5", "7" → "7".
QString withoutTrailingZeros(QString digits) {
    // Without a point the zeros count: "100" must not become "1".
    if (!digits.contains(QLatin1Char('.'))) return digits;
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.'))) digits.chop(1);
    return digits;
}

// Adds one to the last digit of a digit string, carrying to the left.
QString incremented(QString digits) {
    // "1299" turns both nines into 0 and raises the 2, giving "1300". Nines throughout leave the
    // loop and gain a digit: "99" gives "100".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + digits;
}

}  // namespace

Json rowsFrom(const Json &answer) {
    const Json *rows = member(answer, "quotes");
    if (!rows || !rows->is_array()) throw CloudFormatError("the quote list has no rows");
    // One bad row rejects the whole answer, so callers never get a partial list.
    for (const Json &row : *rows)
        if (!usableRow(row)) throw CloudFormatError("a quote row lacks its id, name or time");
    return *rows;
}

Json openedQuoteFrom(const Json &answer) {
    const Json *quote = member(answer, "quote");
    // The order matters: each test runs before the next one dereferences what it has checked.
    if (!quote || !quote->is_object() || !textAt(*quote, "id") || !textAt(*quote, "name") || !member(*quote, "input") ||
        !member(*quote, "input")->is_object() || !member(*quote, "result") || !member(*quote, "result")->is_object())
        throw CloudFormatError("the saved quote lacks its id, name, input or result");
    return *quote;
}

void sortRows(Json &rows) {
    if (!rows.is_array()) return;
    // Rows equal in all three keys compare false both ways, as the sort requires, and keep their
    // order. A row pinned at 200 comes before one pinned at 100, and both before unpinned rows
    // however new those are.
    std::stable_sort(rows.begin(), rows.end(), [](const Json &a, const Json &b) {
        const qint64 pinA = jsonfields::int64At(a, "pinnedAt").value_or(0);
        const qint64 pinB = jsonfields::int64At(b, "pinnedAt").value_or(0);
        if (pinA != pinB) return pinA > pinB;
        const qint64 createdA = jsonfields::int64At(a, "createdAt").value_or(0);
        const qint64 createdB = jsonfields::int64At(b, "createdAt").value_or(0);
        if (createdA != createdB) return createdA > createdB;
        // QString compares UTF-16 code units, as the order asks.
        return textAt(a, "id").value_or(QString()) > textAt(b, "id").value_or(QString());
    });
}

std::optional<QString> highlightAfterLoad(const Json &rows, const std::optional<QString> &selected, bool deselected) {
    // Returned as it came, without a look at the rows, so a load does not pull the highlight back
    // onto the first row.
    if (deselected) return selected;
    if (rows.is_array()) {
        for (const Json &row : rows)
            if (selected && textAt(row, "id") == selected) return selected;
        if (!rows.empty()) return textAt(rows.front(), "id");
    }
    return std::nullopt;
}

void applyPin(Json &rows, const QString &id, const Json &pinnedAt) {
    if (!rows.is_array()) return;
    // Adds the key to a row that had none. The sort waits until the loop is done because it moves
    // the rows being walked.
    for (Json &row : rows)
        if (textAt(row, "id") == id) row["pinnedAt"] = pinnedAt;
    sortRows(rows);
}

std::optional<QString> applyDelete(Json &rows, const QString &id, const std::optional<QString> &selected) {
    if (!rows.is_array()) return selected;
    Json kept = Json::array();
    for (const Json &row : rows)
        if (textAt(row, "id") != id) kept.push_back(row);
    rows = std::move(kept);
    // No highlight differs from any id, so it stays none after a delete.
    if (selected != id) return selected;
    return rows.empty() ? std::nullopt : textAt(rows.front(), "id");
}

QString metresText(const Json &millimetres) {
    const std::optional<QString> text = plainText(&millimetres);
    // Digits are required before the point and, if there is a point, after it: ".5", "5." and
    // "1e3" do not match and give an empty text.
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d+)(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch match = form.match(text.value_or(QString()).trimmed());
    if (!text || !match.hasMatch()) return {};
    const bool negative = match.captured(1) == QLatin1String("-");
    QString whole = match.captured(2);
    QString fraction = match.captured(3);
    // Dividing by 1000 moves three digits of the whole part behind the point.
    whole = QString(std::max<qsizetype>(0, 4 - whole.size()), QLatin1Char('0')) + whole;
    // "1600.5" splits into "1" and "600" + "5", giving 1.6005. A short "5" was padded to "0005"
    // first, so it splits into "0" and "005", giving 0.005.
    fraction = whole.right(3) + fraction;
    whole.chop(3);
    if (fraction.size() > 9) {
        // The tenth decimal decides: "1.2345675" mm has the fraction "0012345675", whose last 5
        // rounds it up to 0.001234568.
        const bool roundUp = fraction[9] >= QLatin1Char('5');
        fraction.truncate(9);
        if (roundUp) {
            // Both parts are raised as one number so that a carry can cross the point:
            // "999.9999999" becomes "0" + "999999999", then "1000000000", and ends as "1".
            const QString carried = incremented(whole + fraction);
            whole = carried.left(carried.size() - 9);
            fraction = carried.right(9);
        }
    }
    // Drops the padding and zeros typed in front, but keeps one digit before the point.
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    QString out = withoutTrailingZeros(whole + QLatin1Char('.') + fraction);
    // A tiny negative amount can round to zero, which is shown without a sign.
    if (negative && out != QLatin1String("0")) out.prepend(QLatin1Char('-'));
    return out;
}

QString yuanText(const Json &fen) {
    const std::optional<qint64> value = jsonfields::int64Of(fen);
    // An amount that is not an integer gives an empty text instead of a misleading 0.
    if (!value) return {};
    const bool negative = *value < 0;
    // The magnitude as unsigned, so that the smallest integer has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(*value) : quint64(*value);
    QString out = QString::number(magnitude / 100) + QLatin1Char('.') +
                  QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    out = withoutTrailingZeros(out);
    return negative ? QLatin1Char('-') + out : out;
}

QMap<QString, ServiceTexts> serviceTextsFrom(const Json &input, const QStringList &serviceIds) {
    QMap<QString, ServiceTexts> out;
    const std::vector<const Json *> items = quote::rowsAt(input, "customItems");
    for (const QString &id : serviceIds) {
        ServiceTexts texts;
        // If several items share the id, the first one supplies the texts.
        const auto row = std::find_if(items.begin(), items.end(),
                                      [&](const Json *item) { return textAt(*item, "id") == kFixedPrefix + id; });
        if (row != items.end()) {
            texts.quantity = plainText(member(**row, "quantity")).value_or(QString());
            const Json *price = member(**row, "unitPriceFen");
            texts.unitPrice = price ? yuanText(*price) : QString();
            texts.notes = plainText(member(**row, "notes")).value_or(QString());
        }
        // Inserted even when no item was found, so each requested service has an entry and the
        // caller can clear its old texts.
        out.insert(id, texts);
    }
    return out;
}

QSet<QString> insertedIdsFrom(const Json &input) {
    QSet<QString> out;
    // The set merges both sources: a saved item "fixed-x" and the optional service "x" end up as a
    // single id.
    for (const Json *item : quote::rowsAt(input, "customItems"))
        if (const std::optional<QString> id = textAt(*item, "id")) out.insert(*id);
    if (const Json *services = member(input, "optionalServiceIds"); services && services->is_array())
        for (const Json &id : *services)
            if (id.is_string()) out.insert(kFixedPrefix + QString::fromStdString(id.get<std::string>()));
    return out;
}

Json customItemsFrom(const Json &input, const QStringList &serviceIds) {
    Json out = Json::array();
    for (const Json *item : quote::rowsAt(input, "customItems")) {
        const QString id = textAt(*item, "id").value_or(QString());
        // The prefix alone is not enough: an item whose service is not in serviceIds stays among
        // the user's own, and so does one without an id.
        const bool fixed = id.startsWith(kFixedPrefix) && serviceIds.contains(id.mid(kFixedPrefix.size()));
        if (!fixed) out.push_back(*item);
    }
    return out;
}

}  // namespace quote_history
