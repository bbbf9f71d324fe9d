// The quote-settings panel's routines: the section switch, the insert
// switches, the fixed services' texts and the user's own custom items.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/quote_money.h"
#include "app/quote/screen/quote_input_text.h"
#include "app/services/cloud_project.h"

using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

constexpr char kCustomPrefix[] = "custom:";

std::string utf8(const QString &text) { return text.toStdString(); }

}  // namespace

// For changes that alter the quote's content. Whether a result was showing is read before the
// edit, and only then is a new preview started; a form that was never generated stays a draft.
void QuoteScreenState::editOptions(const std::function<void()> &change) {
    const bool shown = result.has_value();
    edit(change);
    if (shown) generateQuote();
}

// Only the switch changes: the selected ids, service texts and custom items stay, and input()
// leaves them out while it is off. Turning it on again brings them back.
void QuoteScreenState::setOptionalServicesEnabled(bool enabled) {
    if (optionsLocked() || enabled == optionalServicesEnabled) return;
    editOptions([this, enabled] { optionalServicesEnabled = enabled; });
}

// Takes both kinds of id: "fixed-" plus a service's id, or a custom item's own id. An empty id or
// a state that already holds is ignored, so no needless preview runs.
void QuoteScreenState::setInserted(const QString &itemId, bool inserted) {
    if (optionsLocked() || itemId.isEmpty() || inserted == isInserted(itemId)) return;
    editOptions([this, itemId, inserted] {
        if (inserted)
            selectedOptionalIds.insert(itemId);
        else
            selectedOptionalIds.remove(itemId);
    });
}

// The contains() test must come before the index, because operator[] would add a blank entry for
// an unknown id. This uses edit() and not editOptions(), so typing doesn't start a preview at each
// change.
void QuoteScreenState::setServiceQuantity(const QString &serviceId, const QString &text) {
    if (busy || !serviceFields.contains(serviceId) || serviceFields[serviceId].quantity == text) return;
    edit([this, serviceId, text] { serviceFields[serviceId].quantity = text; });
}

void QuoteScreenState::setServicePrice(const QString &serviceId, const QString &text) {
    if (busy || !serviceFields.contains(serviceId) || serviceFields[serviceId].unitPrice == text) return;
    edit([this, serviceId, text] { serviceFields[serviceId].unitPrice = text; });
}

void QuoteScreenState::setServiceNotes(const QString &serviceId, const QString &text) {
    if (busy || !serviceFields.contains(serviceId) || serviceFields[serviceId].notes == text) return;
    edit([this, serviceId, text] { serviceFields[serviceId].notes = text; });
}

// A blank price is no error here, unlike in customPriceError(), because serviceInput() skips a
// fully blank row and complains itself about a half-filled one.
std::optional<QString> QuoteScreenState::servicePriceError(const QString &text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    return customPriceError(text);
}

// The item, its selection and its price override leave in one edit, so no stale id or override
// stays behind. An unknown id does nothing.
void QuoteScreenState::removeCustomItem(const QString &itemId) {
    if (optionsLocked() || !customItem(itemId)) return;
    edit([this, itemId] {
        Json kept = Json::array();
        for (const Json &item : customItems)
            if (textAt(item, "id") != itemId) kept.push_back(item);
        customItems = std::move(kept);
        selectedOptionalIds.remove(itemId);
        overrides.remove(QLatin1String(kCustomPrefix) + itemId);
    });
}

// Returns a copy, so changing it doesn't change the list; changes go back through
// applyCustomItem().
std::optional<QuoteScreenState::Json> QuoteScreenState::customItem(const QString &itemId) const {
    for (const Json &item : customItems)
        if (textAt(item, "id") == itemId) return item;
    return std::nullopt;
}

const QStringList &QuoteScreenState::customUnits() {
    static const QStringList units{QStringLiteral("项"), QStringLiteral("次"), QStringLiteral("个"),
                                   QStringLiteral("台"), QStringLiteral("套"), QStringLiteral("米"),
                                   QStringLiteral("㎡")};
    return units;
}

// Without an item this is the blank form for a new entry. Missing fields of an item get defaults,
// quantity 1 and unit "项", and a price that isn't an integer leaves the form's price at its
// default.
QuoteScreenState::CustomItemForm QuoteScreenState::customItemForm(const std::optional<Json> &item) {
    CustomItemForm form;
    if (!item) return form;
    form.name = textAt(*item, "name").value_or(QString());
    form.byArea = textAt(*item, "quantityMode") == QStringLiteral("screen_area");
    form.quantity = textAt(*item, "quantity").value_or(QStringLiteral("1"));
    form.unit = textAt(*item, "unit").value_or(QStringLiteral("项"));
    form.notes = textAt(*item, "notes").value_or(QString());
    const Json price = quote::valueAt(*item, "unitPriceFen");
    if (price.is_number_integer()) form.price = QString::fromStdString(quoteMoney(price));
    return form;
}

// Returns the first message to show, or nothing when name and quantity are fine. The price isn't
// looked at here; customPriceError() checks it.
std::optional<QString> QuoteScreenState::customItemError(const CustomItemForm &form) {
    if (form.name.trimmed().isEmpty()) return QStringLiteral("请输入名称。");
    // In area mode the screen's area is the quantity, so whatever the quantity text holds can't
    // block the dialog.
    if (form.byArea) return std::nullopt;
    try {
        if (quote::fixedHundredths(form.quantity, QStringLiteral("数量")) < 1) return QStringLiteral("数量须大于零。");
    } catch (const QuoteFormatError &e) {
        return e.message();
    }
    return std::nullopt;
}

// Runs the same parser that customItemFrom() uses and keeps only its message, so a text accepted
// here converts there as well.
std::optional<QString> QuoteScreenState::customPriceError(const QString &text) {
    if (text.trimmed().isEmpty()) return QStringLiteral("请输入单价");
    try {
        (void)quote::priceFen(text, QStringLiteral("单价"));
    } catch (const QuoteFormatError &e) {
        return e.message();
    }
    return std::nullopt;
}

// Expects a form that passed both checks: a price that can't be read throws QuoteFormatError.
// Passing the id of an existing item makes applyCustomItem() replace that item; without one a new
// id is made.
QuoteScreenState::Json QuoteScreenState::customItemFrom(const CustomItemForm &form,
                                                        const std::optional<QString> &itemId) {
    Json item = Json::object();
    item["id"] = utf8(itemId.value_or(CloudProject::newId()));
    item["name"] = utf8(form.name.trimmed());
    item["notes"] = utf8(form.notes.trimmed());
    // The hidden quantity field's text is kept in area mode, as the dialog held it.
    item["quantity"] = utf8(form.quantity.trimmed());
    item["quantityMode"] = form.byArea ? "screen_area" : "fixed";
    // Area items are always counted in square metres, whatever unit was picked before the mode was
    // switched.
    item["unit"] = utf8(form.byArea ? QStringLiteral("㎡") : form.unit);
    item["unitPriceFen"] = quote::priceFen(form.price, QStringLiteral("单价"));
    return item;
}

// The item is taken by value because the coroutine outlives the call that started it. No answer,
// or one that isn't an object with an id, leaves the list unchanged.
QCoro::Task<> QuoteScreenState::addCustom(std::optional<Json> item) {
    if (!m_askCustomItem || optionsLocked()) co_return;
    const std::optional<Json> answer = co_await m_tasks.wait(m_askCustomItem(item));
    if (!answer || !answer->is_object() || !textAt(*answer, "id")) co_return;
    applyCustomItem(*answer);
}

void QuoteScreenState::startAddCustom(const std::optional<Json> &item) {
    m_tasks.start(addCustom(item), "Could not edit the custom item: ");
}

// An id already in the list is replaced in place, keeping its position and whether it is selected.
// A new id goes to the end and is selected at once, so it shows up in the quote.
void QuoteScreenState::applyCustomItem(const Json &item) {
    const std::optional<QString> id = textAt(item, "id");
    if (!id) return;
    editOptions([this, &item, id] {
        for (Json &existing : customItems) {
            if (textAt(existing, "id") != id) continue;
            existing = item;
            return;
        }
        customItems.push_back(item);
        selectedOptionalIds.insert(*id);
    });
}
