// The sheet as an editor: its text fields, the tax and markup dialogs, one
// line's unit price and the missing prices all at once.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/quote_money.h"
#include "app/quote/screen/quote_input_text.h"

using quote::textAt;
using Json = nlohmann::ordered_json;

// For texts that input() doesn't read. The result therefore stays valid and no preview runs, but
// the saved record, body and key are dropped because they belong to the old texts. The change runs
// before the signal, so listeners see the new text.
void QuoteScreenState::editReportDetails(const std::function<void()> &change) {
    if (change) change();
    edited = true;
    savedQuote.reset();
    saveBody.reset();
    idempotencyKey.reset();
    emit changed();
}

void QuoteScreenState::setTitleText(const QString &text) {
    editReportDetails([this, text] { titleText = text; });
}

void QuoteScreenState::setContactText(const QString &text) {
    editReportDetails([this, text] { contactText = text; });
}

void QuoteScreenState::setPhoneText(const QString &text) {
    editReportDetails([this, text] { phoneText = text; });
}

// Serves both rates, and the field decides label, limit and text. The check handed to the dialog
// parses as input() does, so an accepted rate won't fail when the quote is generated.
QCoro::Task<> QuoteScreenState::editReportField(SheetField field) {
    if (!m_askField) co_return;
    const bool tax = field == SheetField::Tax;
    const QString label = tax ? QStringLiteral("税率") : QStringLiteral("利润率");
    const qint64 max = tax ? 2500 : 10000;
    const std::optional<QString> user = signedInUser();
    const FieldCheck check = [label, max, tax](const QString &text) -> std::optional<QString> {
        // Only the markup may be blank, and input() then sends no markup at all. A blank tax text
        // goes to the parser.
        if (!tax && text.trimmed().isEmpty()) return std::nullopt;  // no markup
        try {
            (void)quote::fixedHundredths(text, label, max);
        } catch (const QuoteFormatError &e) {
            return e.message();
        }
        return std::nullopt;
    };
    const std::optional<QString> answer = co_await m_tasks.wait(
        m_askField(label, tax ? taxText : markupText, tax ? QStringLiteral("0–25%") : QStringLiteral("0–100%"), check));
    // Stops if the dialog gave no answer or the account changed while it was open.
    if (!answer || signedInUser() != user) co_return;
    const QString text = answer->trimmed();
    if (text == (tax ? taxText : markupText)) co_return;
    // Read after the dialog closes, since the result may have come or gone meanwhile, but before
    // the edit.
    const bool shown = result.has_value();
    edit([this, tax, text] { (tax ? taxText : markupText) = text; });
    if (shown) generateQuote();
}

// The line is taken by value, as it must survive the wait for the dialog. Its current price is
// offered as the starting text, or a blank one if it has no integer price.
QCoro::Task<> QuoteScreenState::overrideLine(Json line) {
    if (!m_askAmount) co_return;
    const QString key = textAt(line, "lineKey").value_or(QString());
    const Json price = quote::valueAt(line, "unitPriceFen");
    const QString text = price.is_number_integer() ? QString::fromStdString(quoteMoney(price)) : QString();
    const std::optional<QString> user = signedInUser();
    const std::optional<qint64> answer = co_await m_tasks.wait(
        m_askAmount(QStringLiteral("调整 ") + textAt(line, "name").value_or(key) + QStringLiteral(" 未税单价"), text));
    // A price typed for one account never reaches another account's quote.
    if (!answer || key.isEmpty() || signedInUser() != user) co_return;
    const qint64 fen = *answer;
    edit([this, key, fen] {
        // This one value isn't a price: it removes the override, so the next preview uses the
        // catalog's price again.
        if (fen == kRestoreCatalogPrice)
            overrides.remove(key);
        else
            overrides.insert(key, fen);
    });
    generateQuote();
}

// False without a result, and also when the result's prices aren't visible, so a hidden price
// isn't offered as a missing one.
bool QuoteScreenState::offersMissingPrices() const {
    return result && textAt(*result, "priceVisibility") == QStringLiteral("visible") &&
           !missingPrices(quote::valueAt(*result, "items")).empty();
}

// Asks for the missing prices in one dialog and stores them in one edit, so a single preview
// covers them all instead of one for each line.
QCoro::Task<> QuoteScreenState::fillMissingPrices(Json lines) {
    if (!m_askMissing) co_return;
    const std::optional<QString> user = signedInUser();
    const int generation = resultGeneration;
    const std::optional<QMap<QString, qint64>> prices = co_await m_tasks.wait(m_askMissing(missingPrices(lines)));
    // The keys belong to the result the lines came from. If another run began or the account
    // changed while the dialog was open, the typed prices are thrown away.
    if (!prices || prices->isEmpty() || resultGeneration != generation || signedInUser() != user) co_return;
    const QMap<QString, qint64> filled = *prices;
    edit([this, filled] {
        for (auto it = filled.cbegin(); it != filled.cend(); ++it)
            overrides.insert(it.key(), it.value());
    });
    generateQuote();
}

void QuoteScreenState::startEditReportField(SheetField field) {
    m_tasks.start(editReportField(field), "Could not edit the sheet's rate: ");
}

void QuoteScreenState::startOverride(const Json &line) {
    m_tasks.start(overrideLine(line), "Could not adjust the unit price: ");
}

// Hands over a copy of the items, so the dialog's list doesn't depend on the result staying in
// place.
void QuoteScreenState::startFillMissingPrices() {
    if (!result || busy) return;
    m_tasks.start(fillMissingPrices(quote::valueAt(*result, "items")), "Could not fill the missing prices: ");
}
