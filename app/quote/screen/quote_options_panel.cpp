/*
 * Builds the optional-services section once and then keeps it in step with QuoteScreenState. User
 * input goes from a control's callback into the state, and refresh() carries the state back into
 * the controls, touching fields and switches only where they differ. Fixed service cards live as
 * long as the panel, while custom cards are thrown away and rebuilt when the items or the lock
 * change. Both kinds register their insert switch in m_inserts, so that one loop can update them
 * all.
 */
#include "app/quote/screen/quote_options_panel.h"


#include "app/quote/quote_money.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/quote/screen/quote_tables.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_switch.h"
#include "app/widgets/section_heading.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLineEdit>
#include <QVBoxLayout>

using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kMinColumn = 96;
constexpr int kPairColumn = 124;

// Each side in a column of its own that takes the row's whole height and
// keeps its field at the top: a field aligned in the row itself is sized from
// a height-for-width the row may have cached before the field's help text
// changed, which pushed the text over the field.
QWidget *topOfColumn(QWidget *child) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    layout->addStretch(1);
    // This minimum is lower than kPairColumn so that a pair can shrink far enough to stack. Side
    // by side it needs 2 × 96 + 12 = 204, below the 260 where FieldPair turns; with 124 a column
    // the row would stop at 260 and never get there.
    column->setMinimumWidth(kMinColumn);
    return column;
}

// Two fields side by side, 12 apart, while both columns hold a field's hint
// whole, else one above the other (the panel beside the paper is narrow).
// A box layout either way, so the row never gives its fields less than their
// minimum height, whatever height its parent measured it at.
class FieldPair : public QWidget {
public:
    FieldPair(QWidget *first, QWidget *second) : m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(12);
        m_layout->addWidget(topOfColumn(first), 1);
        m_layout->addWidget(topOfColumn(second), 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        // The limit is 2 × 124 + 12 = 260: at 260 the fields stand side by side, at 259 they
        // stack.
        const auto direction = width() >= 2 * kPairColumn + 12 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_layout->direction() != direction) m_layout->setDirection(direction);
    }

private:
    QBoxLayout *m_layout;
};

QWidget *pair(QWidget *first, QWidget *second) { return new FieldPair(first, second); }

// Changes only value and enabled on a copy of the current config, so the name, scale and onChanged
// given at construction stay. A switch that already shows both is left alone, which lets refresh()
// call this freely.
void showSwitch(AppSwitch *toggle, bool on, bool enabled) {
    AppSwitchConfig config = toggle->config();
    if (config.value == on && config.enabled == enabled) return;
    config.value = on;
    config.enabled = enabled;
    toggle->applyConfig(std::move(config));
}

AppLabel *plainLabel(const QString &text, AppLabel::Tone tone = AppLabel::Tone::Foreground) {
    auto *label = new AppLabel(text, tone, 13);
    // Names, units and notes of custom items end up here; without this Qt could take text
    // containing tags for rich text and render it as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Builds the fixed parts in order: header switch, service cards, the column for custom cards, the
// add button. The closing refresh() fills in values, builds the custom cards and gives the add
// button its handler, so it has to come after every member it reads is set.
QuoteOptionsPanel::QuoteOptionsPanel(QuoteScreenState *state, QWidget *parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("QuoteOptionsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionHeading(QStringLiteral("可选及配套"), this), 1);
    AppSwitchConfig section;
    section.accessibleName = QStringLiteral("启用可选及配套");
    section.onChanged = [this](bool on) { m_state->setOptionalServicesEnabled(on); };
    m_section = new AppSwitch(section, this);
    header->addWidget(m_section, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(header);

    m_cards = new QWidget(this);
    auto *cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(0);
    // This pass only fills m_services and m_inserts; the cards enter the layout in the loop below.
    for (const quote::FixedService &service : quote::fixedServices())
        buildServiceCard(service);
    // In the table's order (the map is keyed by id).
    for (const QString &id : quote::fixedServiceIds())
        cards->addWidget(m_services.value(id).card);
    // A column of its own keeps custom cards between the fixed cards and the add button, however
    // often they are rebuilt.
    m_customColumn = new QVBoxLayout;
    m_customColumn->setContentsMargins(0, 0, 0, 0);
    m_customColumn->setSpacing(0);
    cards->addLayout(m_customColumn);
    AppButtonConfig add;
    add.label = QStringLiteral("添加自定义项");
    add.icon = icons::plus;
    add.variant = ButtonVariant::Outline;
    m_add = new AppButton(add, m_cards);
    cards->addWidget(m_add, 0, Qt::AlignLeft);
    column->addWidget(m_cards);
    refresh();
}

// Looks among the fixed services first, then compares object names, which customCard sets to the
// item's id. Returns null for an unknown id.
QWidget *QuoteOptionsPanel::card(const QString &id) const {
    if (m_services.contains(id)) return m_services.value(id).card;
    for (QWidget *custom : m_customCards)
        if (custom->objectName() == id) return custom;
    return nullptr;
}

// Returns a switch without a parent, which the caller has to place. The pointer stays in m_inserts
// under the item id, so whoever deletes the switch must remove that entry first.
AppSwitch *QuoteOptionsPanel::insertOption(const QString &itemId, const QString &name) {
    AppSwitchConfig config;
    config.accessibleName = QStringLiteral("插入") + name;
    config.scale = 0.72;  // in a card's header
    config.onChanged = [this, itemId](bool on) { m_state->setInserted(itemId, on); };
    auto *toggle = new AppSwitch(config);
    m_inserts.insert(itemId, toggle);
    return toggle;
}

void QuoteOptionsPanel::buildServiceCard(const quote::FixedService &service) {
    const QString &serviceId = service.id;
    const QString &name = service.name;
    ServiceCard out;
    AppTextFieldConfig quantity;
    quantity.label = QStringLiteral("数量 / ") + service.unit;
    quantity.hint = service.quantityHint;
    quantity.keyboardType = TextInputKind::Number;
    quantity.maxLength = 20;
    // The capture copies the string although serviceId is a reference here, so the callback does
    // not depend on `service` outliving this call.
    quantity.onChanged = [this, serviceId](const QString &text) { m_state->setServiceQuantity(serviceId, text); };
    out.quantity = new AppTextField(quantity);
    out.quantity->lineEdit()->setAccessibleName(name + QStringLiteral("数量"));

    auto *priceBox = new QWidget;
    auto *priceColumn = new QVBoxLayout(priceBox);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(4);
    AppTextFieldConfig price;
    price.label = QStringLiteral("单价");
    price.suffix = service.priceUnit;
    price.keyboardType = TextInputKind::Number;
    price.maxLength = 20;
    price.onChanged = [this, serviceId](const QString &text) { m_state->setServicePrice(serviceId, text); };
    out.price = new AppTextField(price, priceBox);
    // The error text sits under the price field in priceBox, so it moves with the field when the
    // pair stacks.
    out.priceError = plainLabel(QString(), AppLabel::Tone::Error);
    out.priceError->hide();
    priceColumn->addWidget(out.price);
    priceColumn->addWidget(out.priceError);
    // Checked when it loses focus (or on Return); the row rules wait for the input.
    AppTextField *priceField = out.price;
    AppLabel *priceError = out.priceError;
    // With the field as context object the connection ends when the field is destroyed. Both
    // pointers are copied into locals because `out` is gone by the time the signal fires.
    connect(out.price->lineEdit(), &QLineEdit::editingFinished, priceField, [priceField, priceError] {
        const std::optional<QString> problem = QuoteScreenState::servicePriceError(priceField->text());
        // A valid price clears the old text as well as hiding the label.
        priceError->setText(problem.value_or(QString()));
        priceError->setVisible(problem.has_value());
    });
    out.price->lineEdit()->setAccessibleName(name + QStringLiteral("单价，单位") + price.suffix);

    AppTextFieldConfig notes;
    notes.label = QStringLiteral("备注");
    notes.hint = service.defaultNote;
    notes.maxLength = 240;
    notes.onChanged = [this, serviceId](const QString &text) { m_state->setServiceNotes(serviceId, text); };
    out.notes = new AppTextField(notes);
    out.notes->lineEdit()->setAccessibleName(name + QStringLiteral("备注"));

    PanelCardConfig card;
    card.title = name;
    // The "fixed-" prefix keeps service ids apart from custom item ids in m_inserts, and the same
    // prefixed id is what setInserted and isInserted receive.
    card.trailing = insertOption(QStringLiteral("fixed-") + serviceId, name);
    card.children = {pair(out.quantity, priceBox), out.notes};
    out.card = new PanelCard(card);
    out.card->setObjectName(serviceId);
    m_services.insert(serviceId, out);
}

// Builds a read-only card from one item; changes go through the edit button and come back as a new
// card. The lock is built in here through the missing handlers, which is why refresh() rebuilds
// the cards when it changes.
QWidget *QuoteOptionsPanel::customCard(const Json &item) {
    const QString id = textAt(item, "id").value_or(QString());
    const QString name = textAt(item, "name").value_or(QString());
    const QString unit = textAt(item, "unit").value_or(QString());
    const bool locked = m_state->optionsLocked();

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    AppIconButtonConfig edit;
    edit.icon = icons::pencil;
    edit.tooltip = QStringLiteral("编辑 ") + name;
    // The item is captured by value, so the editor opens with exactly what this card shows. A
    // changed item brings a new card and with it a new copy.
    if (!locked) edit.onPressed = [this, item] { m_state->startAddCustom(item); };
    row->addWidget(new AppIconButton(edit, header));
    AppIconButtonConfig remove;
    remove.icon = icons::trash;
    remove.tooltip = QStringLiteral("移除 ") + name;
    if (!locked) remove.onPressed = [this, id] { m_state->removeCustomItem(id); };
    row->addWidget(new AppIconButton(remove, header));
    AppSwitch *insert = insertOption(id, name);
    insert->setParent(header);
    row->addWidget(insert);

    // A missing quantityMode compares unequal and counts as a typed quantity. In area mode the
    // item's own quantity is not shown, only the fixed wording.
    const bool byArea = textAt(item, "quantityMode") == QStringLiteral("screen_area");
    const QString quantity = QStringLiteral("数量 ") +
                             (byArea ? QStringLiteral("按显示面积")
                                     : textAt(item, "quantity").value_or(QString()) + QLatin1Char(' ') + unit);
    const QString price = QStringLiteral("单价 ¥") +
                          QString::fromStdString(quoteMoney(quote::valueAt(item, "unitPriceFen"))) +
                          QStringLiteral(" / ") + unit;
    PanelCardConfig card;
    card.title = name;
    card.trailing = header;
    card.children = {pair(plainLabel(quantity), plainLabel(price))};
    const QString notes = textAt(item, "notes").value_or(QString());
    if (!notes.isEmpty()) card.children.append(plainLabel(notes, AppLabel::Tone::Muted));
    auto *out = new PanelCard(card, m_cards);
    out->setObjectName(id);
    return out;
}

// Replaces all custom cards in the order of the state's items, then records what was shown so that
// refresh() can tell when the next rebuild is due.
void QuoteOptionsPanel::rebuildCustomCards() {
    for (QWidget *old : std::as_const(m_customCards)) {
        // The entry goes before the card does: refresh() walks m_inserts right after a rebuild,
        // and a leftover pointer would dangle once the card is deleted. The object name is the
        // item id used as key.
        m_inserts.remove(old->objectName());
        // Deletion waits for the event loop, so a control of this card may still be handling an
        // event. Hiding it frees its place in the layout at once.
        old->deleteLater();
        old->hide();
    }
    m_customCards.clear();
    for (const Json &item : m_state->customItems) {
        QWidget *made = customCard(item);
        m_customColumn->addWidget(made);
        m_customCards.append(made);
    }
    m_shownItems = m_state->customItems;
    m_shownLocked = m_state->optionsLocked();
}

// Brings each control in line with the state and can be called at any time. Switches and buttons
// follow optionsLocked(), whereas the text fields of the fixed services follow `busy` alone.
void QuoteOptionsPanel::refresh() {
    const bool locked = m_state->optionsLocked();
    const bool fieldsEnabled = !m_state->busy;
    // Comes before the switch loop below, because new custom switches start with default values
    // and get their real ones there.
    if (m_state->customItems != m_shownItems || locked != m_shownLocked) rebuildCustomCards();

    showSwitch(m_section, m_state->optionalServicesEnabled, !locked);
    // Switching the section off only hides the cards; their widgets and texts remain for when it
    // comes back on.
    m_cards->setVisible(m_state->optionalServicesEnabled);

    for (auto it = m_services.cbegin(); it != m_services.cend(); ++it) {
        const ServiceFields fields = m_state->serviceFields.value(it.key());
        const auto show = [fieldsEnabled](AppTextField *field, const QString &text) {
            // The field being typed in keeps its own text and cursor.
            if (field->text() != text && !field->lineEdit()->hasFocus()) field->setText(text);
            if (field->config().enabled == fieldsEnabled) return;
            AppTextFieldConfig config = field->config();
            config.enabled = fieldsEnabled;
            // The accessible name was set on the line edit directly and is not part of the config,
            // so it is carried over applyConfig by hand.
            const QString name = field->lineEdit()->accessibleName();
            field->applyConfig(config);
            field->lineEdit()->setAccessibleName(name);
        };
        show(it->quantity, fields.quantity);
        show(it->price, fields.unitPrice);
        show(it->notes, fields.notes);
    }
    // Covers fixed and custom switches alike, since both are kept under their item id.
    for (auto it = m_inserts.cbegin(); it != m_inserts.cend(); ++it)
        showSwitch(it.value(), m_state->isInserted(it.key()), !locked);
    // While locked, the button loses its press handler; unlocking puts it back.
    AppButtonConfig add = m_add->config();
    if (locked)
        add.onPressed = nullptr;
    else
        add.onPressed = [this] { m_state->startAddCustom(); };
    m_add->applyConfig(add);
}
