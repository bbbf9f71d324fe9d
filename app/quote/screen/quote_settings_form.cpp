/*
 * Creates the form's widgets once in the constructor and afterwards only rewrites what they show
 * from the screen state. refresh() asks the state once whether edits are allowed and passes the
 * answer to four helpers, one for each block of the form. The helpers fill configs with values and
 * options and attach the change handlers that depend on that answer. A handler passes the user's
 * input straight to the state and does not call refresh(), so the other controls follow at the
 * next refresh(). Selects are kept in one map keyed by their visible label.
 */
#include "app/quote/screen/quote_settings_form.h"

#include "app/quote/screen/field_grid.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"  // SelectField::menu() needs the whole type
#include "app/widgets/app_text_field.h"
#include "app/widgets/multi_select_field.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_choice_tabs.h"

#include <QBoxLayout>
#include <QResizeEvent>

using quote::Choice;

namespace {

// These texts are both the visible labels and the keys of m_selects, so the constructor and the
// refresh helpers have to use the same constants. The labels from quote::equipmentLabel() go into
// the same map; two equal labels would leave only the later select reachable.
const QString kModuleBrand = QStringLiteral("模组品牌");
const QString kModuleModel = QStringLiteral("模组型号");
const QString kModuleVariant = QStringLiteral("模组规格");
const QString kControlBrand = QStringLiteral("控制系统品牌");
const QString kControlMode = QStringLiteral("屏幕控制方式");
const QString kPowerBrand = QStringLiteral("开关电源品牌");
const QString kLoadTier = QStringLiteral("电源带载数量");

// Keeps the order of the choices and stores each value as a text QVariant, which is why the
// handlers of these selects read it back with toString().
QList<SelectOption> optionsOf(const QList<Choice> &choices) {
    QList<SelectOption> options;
    for (const Choice &choice : choices)
        options.append({QVariant(choice.value), choice.label, {}});
    return options;
}

SelectFieldConfig selectConfig(const QString &label, bool required = false) {
    SelectFieldConfig config;
    config.label = label;
    config.isRequired = required;
    return config;
}

// An absent value becomes an invalid QVariant, which stays distinct from a valid one holding an
// empty text.
QVariant valueOf(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }

}  // namespace

// Members are initialised in the order the header declares them. m_typeBlock has to stay declared
// before the layout, tabs, sizes and label that take it as their parent, or they would receive an
// uninitialised pointer.
QuoteSettingsForm::QuoteSettingsForm(QuoteScreenState *state, QWidget *parent)
    : QWidget(parent), m_state(state), m_typeBlock(new QWidget(this)),
      m_typeLayout(new QBoxLayout(QBoxLayout::TopToBottom, m_typeBlock)),
      m_tabs(new WorkbenchChoiceTabs({}, m_typeBlock)), m_sizes(new QWidget(m_typeBlock)),
      m_locked(new AppLabel(QString(), AppLabel::Tone::Foreground, 14, QFont::Medium, m_typeBlock)) {
    // The text comes from the state at run time; plain format keeps Qt from reading characters
    // such as "<" in it as markup.
    m_locked->setTextFormat(Qt::PlainText);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_typeLayout->setContentsMargins(0, 0, 0, 0);
    // The order of these three calls fixes the layout indices 0, 1 and 2 to which
    // arrangeTypeBlock() gives its stretches.
    m_typeLayout->addWidget(m_tabs);
    m_typeLayout->addWidget(m_sizes);
    m_typeLayout->addWidget(m_locked);
    auto *sizeGrid = new FieldGridLayout(2, 120, m_sizes);
    AppTextFieldConfig width;
    width.label = QStringLiteral("输入宽度（米）");
    width.isRequired = true;
    width.onChanged = [this](const QString &text) { m_state->setWidthText(text); };
    m_width = new AppTextField(width, m_sizes);
    // The copy carries the required mark over. The label and the handler must both be replaced, or
    // text typed as a height would reach setWidthText().
    AppTextFieldConfig height = width;
    height.label = QStringLiteral("输入高度（米）");
    height.onChanged = [this](const QString &text) { m_state->setHeightText(text); };
    m_height = new AppTextField(height, m_sizes);
    sizeGrid->addWidget(m_width);
    sizeGrid->addWidget(m_height);
    // Two columns only where both labels and their required marks fit whole.
    sizeGrid->setMinWidth(
        qMax(120, qMax(m_width->formLabel()->sizeHint().width(), m_height->formLabel()->sizeHint().width())));
    column->addWidget(m_typeBlock);

    auto *modules = new QWidget(this);
    m_moduleGrid = new FieldGridLayout(2, 210, modules);
    // Only the label is set here; value, options and handler arrive with the refresh() at the end
    // of the constructor.
    for (const QString &label : {kModuleBrand, kModuleModel, kModuleVariant}) {
        auto *select = new SelectField(selectConfig(label), modules);
        m_selects.insert(label, select);
        m_moduleGrid->addWidget(select);
    }
    column->addWidget(modules);

    auto *equipment = new QWidget(this);
    m_equipmentGrid = new FieldGridLayout(2, 108, equipment);
    // Four fixed selects come first, then one for each item choice kind. With structure, cabinet
    // and distribution that makes seven, and the accessories field takes the eighth place in the
    // grid.
    QStringList labels = {kControlBrand, kControlMode, kPowerBrand, kLoadTier};
    for (const QString &kind : quote::itemChoiceKinds())
        labels << quote::equipmentLabel(kind);
    for (const QString &label : labels) {
        auto *select = new SelectField(selectConfig(label), equipment);
        m_selects.insert(label, select);
        m_equipmentGrid->addWidget(select);
    }
    MultiSelectFieldConfig accessories;
    accessories.label = QStringLiteral("配件耗材");
    m_accessories = new MultiSelectField(accessories, equipment);
    m_equipmentGrid->addWidget(m_accessories);
    column->addWidget(equipment);
    // Takes up the spare height, so the three blocks stay together at the top of a tall form.
    column->addStretch(1);
    // Has to come last: the helpers use m_selects, m_moduleGrid and m_accessories without checking
    // them, and operator[] on the map would insert a null pointer for a label not yet added.
    refresh();
}

// An unknown label gives nullptr, and the lookup adds no entry to the map.
SelectField *QuoteSettingsForm::select(const QString &label) const { return m_selects.value(label); }

// Tells the direction last set by arrangeTypeBlock(), not a fresh comparison with the width.
bool QuoteSettingsForm::tabsBesideSizes() const { return m_typeLayout->direction() == QBoxLayout::LeftToRight; }

void QuoteSettingsForm::refresh() {
    const bool enabled = m_state->formEnabled();
    refreshTypeBlock(enabled);
    refreshModules(enabled);
    refreshDevices(enabled);
    refreshEquipment(enabled);
}

void QuoteSettingsForm::refreshTypeBlock(bool enabled) {
    const QList<Choice> types = m_state->moduleTypes();
    QStringList labels;
    for (const Choice &type : types)
        labels << type.label;
    WorkbenchChoiceTabsConfig tabs;
    tabs.labels = labels;
    tabs.index = m_state->moduleTypeIndex();
    // While edits are not allowed the config goes out without a handler; the selects below follow
    // the same pattern.
    if (enabled) tabs.onChanged = [this](int index) { m_state->chooseType(index); };
    m_tabs->applyConfig(tabs);
    m_tabs->setVisible(!types.isEmpty());

    const std::optional<QString> locked = m_state->lockedGridText();
    // The size fields and the locked grid text exclude each other: exactly one of them is shown,
    // depending on whether the state has a locked text.
    m_sizes->setVisible(!locked);
    m_locked->setVisible(locked.has_value());
    m_locked->setText(locked.value_or(QString()));
    // The size fields follow `busy` rather than `enabled`. Their config is copied from the field
    // itself, so the labels, required marks and handlers set in the constructor survive.
    for (AppTextField *field : {m_width, m_height}) {
        AppTextFieldConfig config = field->config();
        config.enabled = !m_state->busy;
        field->applyConfig(config);
    }
    m_width->setText(m_state->widthText);
    m_height->setText(m_state->heightText);
    // Runs after the tabs' visibility is set above, because that visibility helps decide the
    // arrangement.
    arrangeTypeBlock();
}

void QuoteSettingsForm::refreshModules(bool enabled) {
    SelectFieldConfig brand = selectConfig(kModuleBrand);
    // An unset brand is passed as a valid QVariant with an empty text, unlike the model and
    // variant below, which become invalid through valueOf().
    brand.value = QVariant(m_state->moduleBrandId.value_or(QString()));
    brand.options = optionsOf(m_state->moduleBrands());
    if (enabled) brand.onChanged = [this](const QVariant &value) { m_state->chooseModuleBrand(value.toString()); };
    m_selects[kModuleBrand]->applyConfig(brand);

    SelectFieldConfig model = selectConfig(kModuleModel, true);
    model.value = valueOf(m_state->moduleModelId);
    model.options = optionsOf(m_state->modelChoices());
    if (enabled) model.onChanged = [this](const QVariant &value) { m_state->chooseModel(value.toString()); };
    m_selects[kModuleModel]->applyConfig(model);

    const QList<Choice> variants = m_state->variantChoices();
    SelectFieldConfig variant = selectConfig(kModuleVariant);
    variant.value = valueOf(m_state->moduleSku);
    variant.options = optionsOf(variants);
    if (enabled) variant.onChanged = [this](const QVariant &value) { m_state->chooseVariant(value.toString()); };
    m_selects[kModuleVariant]->applyConfig(variant);
    // One variant or none leaves nothing to choose, so the select is hidden and the grid allows
    // two columns. From two variants on it is shown and three columns are allowed, enough for all
    // three selects in one row.
    m_selects[kModuleVariant]->setVisible(variants.size() > 1);
    m_moduleGrid->setMaxColumns(variants.size() > 1 ? 3 : 2);
}

void QuoteSettingsForm::refreshDevices(bool enabled) {
    SelectFieldConfig control = selectConfig(kControlBrand);
    // An unset brand is shown as the value "default"; the power brand below does the same.
    control.value = QVariant(m_state->controlBrandId.value_or(QStringLiteral("default")));
    control.options = optionsOf(m_state->controlBrands());
    if (enabled) control.onChanged = [this](const QVariant &value) { m_state->chooseControlBrand(value.toString()); };
    m_selects[kControlBrand]->applyConfig(control);

    SelectFieldConfig mode = selectConfig(kControlMode);
    mode.value = valueOf(m_state->controlMode);
    mode.options = optionsOf(quote::controlModes());
    if (enabled) mode.onChanged = [this](const QVariant &value) { m_state->chooseControlMode(value.toString()); };
    m_selects[kControlMode]->applyConfig(mode);

    SelectFieldConfig power = selectConfig(kPowerBrand);
    power.value = QVariant(m_state->powerBrandId.value_or(QStringLiteral("default")));
    power.options = optionsOf(m_state->powerBrands());
    if (enabled) power.onChanged = [this](const QVariant &value) { m_state->choosePowerBrand(value.toString()); };
    m_selects[kPowerBrand]->applyConfig(power);

    SelectFieldConfig tier = selectConfig(kLoadTier);
    const std::optional<qint64> shown = m_state->shownLoadTier();
    tier.value = shown ? QVariant(*shown) : QVariant();
    // The values are qint64 here, matching tier.value and the toLongLong() in the handler. A count
    // of 8 gives the value 8 and the label "带 8 张模组".
    for (qint64 count : m_state->loadTierChoices())
        tier.options.append({QVariant(count), QStringLiteral("带 %1 张模组").arg(count), {}});
    // A taken-over drawing wins over `enabled`: the tier then gets a reason and no handler even
    // while the rest of the form can be edited, since the count belongs to the drawing.
    if (m_state->drawing)
        tier.disabledReason = QStringLiteral(
            "带载数量来自绘图。请在「绘图工具」的「电源配置」中修改后，重新带入绘图。");
    else if (enabled)
        tier.onChanged = [this](const QVariant &value) { m_state->chooseLoadTier(value.toLongLong()); };
    m_selects[kLoadTier]->applyConfig(tier);
}

void QuoteSettingsForm::refreshEquipment(bool enabled) {
    for (const QString &kind : quote::itemChoiceKinds()) {
        const QString label = quote::equipmentLabel(kind);
        SelectFieldConfig item = selectConfig(label);
        item.value = QVariant(m_state->equipmentValue(kind));
        item.options = optionsOf(m_state->equipmentChoicesFor(kind));
        // `kind` is captured by value because the handler runs long after this loop.
        if (enabled)
            item.onChanged = [this, kind](const QVariant &value) {
                m_state->selectEquipmentItem(kind, value.toString());
            };
        m_selects[label]->applyConfig(item);
    }
    MultiSelectFieldConfig accessories;
    accessories.label = QStringLiteral("配件耗材");
    for (const AccessoryOption &option : m_state->accessoryOptions()) {
        accessories.options.append({option.kind, option.label});
        if (option.selected) accessories.selected << option.kind;
    }
    // Without options there is nothing to pick, so the handler is left out even while edits are
    // allowed. Otherwise it passes on the whole selection, not the single change.
    if (enabled && !accessories.options.isEmpty())
        accessories.onChanged = [this](const QStringList &selected) { m_state->setAccessorySelection(selected); };
    m_accessories->applyConfig(accessories);
}

void QuoteSettingsForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A resize can cross kSideBySideWidth without a refresh(), so the arrangement is checked here
    // too.
    arrangeTypeBlock();
}

void QuoteSettingsForm::arrangeTypeBlock() {
    // isVisibleTo() tells whether the tabs would show once the form does, so the result is right
    // before the form is on screen, when isVisible() is still false. A width of 780 with tabs
    // gives one row; 779, or no tabs, gives a column.
    const bool beside = width() >= kSideBySideWidth && m_tabs->isVisibleTo(this);
    m_typeLayout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_typeLayout->setSpacing(beside ? 14 : 12);
    const Qt::Alignment bottom = beside ? Qt::AlignBottom : Qt::Alignment();
    // Equal stretches share the row between the tabs and whichever of the sizes and the locked
    // text is shown; the hidden one takes no room. In a column the stretches return to 0 and the
    // alignment is cleared.
    m_typeLayout->setStretch(0, beside ? 1 : 0);
    m_typeLayout->setStretch(1, beside ? 1 : 0);
    m_typeLayout->setStretch(2, beside ? 1 : 0);
    m_typeLayout->setAlignment(m_tabs, bottom);
    m_typeLayout->setAlignment(m_sizes, bottom);
    m_typeLayout->setAlignment(m_locked, bottom);
}
