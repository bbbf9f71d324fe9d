/*
 * Builds the input form once and then keeps it in step with the controller. User edits leave
 * through the callbacks set in the constructor and makeField(), while refresh() brings the
 * controller's state back into the existing widgets. Number fields are registered in m_fields
 * under the key the controller knows them by, so refresh() can walk them without naming them. The
 * tabs, the select and the accordions are compared with their current config instead and
 * re-applied only where they differ. The constructor needs a live controller, whereas the
 * callbacks and refresh() do nothing once it has been destroyed.
 */
#include "app/drawing/screen/screen_form.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/drawing/model.h"
#include "app/widgets/app_accordion.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/number_field.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_choice_tabs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace drawing {

namespace {

// Adding a child to the layout reparents it to the row widget, so the fields may be created with
// the form as their first parent. The equal stretch shares the width among the children. Top
// alignment keeps inputs level when only one of them has a hint below it, as with htubes and
// vtubes.
QWidget *row(QList<QWidget *> children, QWidget *parent) {
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget *child : children)
        layout->addWidget(child, 1, Qt::AlignTop);
    return widget;
}

// Without word wrap a long note would demand its whole text as one line and widen the form.
AppLabel *note(const QString &text, QWidget *parent) {
    auto *label = new AppLabel(text, AppLabel::Tone::Muted, 12, 400, parent);
    label->setWordWrap(true);
    return label;
}

// Stacks the body of an accordion section. As in row(), the layout takes over the children as its
// own.
QWidget *column(QList<QWidget *> children, QWidget *parent, int spacing = 12) {
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 4, 0, 8);
    layout->setSpacing(spacing);
    for (QWidget *child : children)
        layout->addWidget(child);
    return widget;
}

// The key of a preset is its index written as text, so the first is "0" and the second "1"; the
// custom entry comes last under its own key. The controller's preset() has to use the same keys
// for the select to find its option.
QList<SelectOption> presetOptions() {
    QList<SelectOption> options;
    for (int i = 0; i < kPresetCount; ++i)
        options.append({QString::number(i), presets()[size_t(i)].name, {}});
    options.append({customPresetKey(), customPresetLabel(), {}});
    return options;
}

}  // namespace

DrawingForm::DrawingForm(DrawingController *controller, QWidget *parent) : QWidget(parent), m_controller(controller) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Mounting.
    WorkbenchChoiceTabsConfig tabs;
    // The position of a label is its mounting index, 0 for the first and 1 for the second. The
    // order must match what mountingIndex() returns and chooseMounting() takes.
    tabs.labels = {QStringLiteral("横装"), QStringLiteral("竖装")};
    tabs.index = controller->mountingIndex();
    // m_controller is a QPointer and turns null when the controller is destroyed, so a late
    // callback from a form that outlives it is ignored.
    tabs.onChanged = [this](int index) {
        if (m_controller) m_controller->chooseMounting(index);
    };
    m_mounting = new WorkbenchChoiceTabs(tabs);
    layout->addWidget(new FieldLabel(QStringLiteral("安装方向"), m_mounting, this));

    // Preset.
    SelectFieldConfig select;
    select.label = QStringLiteral("模组点间距");
    select.value = controller->preset();
    select.options = presetOptions();
    // An invalid QVariant means that nothing is selected and is passed on as nullopt, which keeps
    // it apart from a key that is an empty string.
    select.onChanged = [this](const QVariant &value) {
        if (m_controller)
            m_controller->selectPreset(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    };
    m_preset = new SelectField(select, this);
    layout->addWidget(m_preset);

    // Grid and border.
    layout->addWidget(row({makeField(QStringLiteral("cols"), QStringLiteral("宽（列数）"), {}, {}, 1, 200),
                           makeField(QStringLiteral("rows"), QStringLiteral("高（行数）"), {}, {}, 1, 200)},
                          this));
    // The border may be 0, while columns and rows start at 1. Fields made without limits hand none
    // to NumberField.
    layout->addWidget(makeField(QStringLiteral("gap"), QStringLiteral("包边尺寸"), QStringLiteral("mm"),
                                QStringLiteral("小于 50mm 时采用内嵌式，不绘制外框钢结构"), 0, 2000));

    // Power.
    QWidget *powerBody =
        column({row({makeField(QStringLiteral("moduleWatts"), QStringLiteral("模组功耗 / W")),
                     makeField(QStringLiteral("supplyWatts"), QStringLiteral("电源额定功率 / W"))},
                    this),
                row({makeField(QStringLiteral("voltage"), QStringLiteral("输出电压 / V")),
                     makeField(QStringLiteral("loadPercent"), QStringLiteral("负载上限 / %"))},
                    this),
                row({makeField(QStringLiteral("modulesPerSupply"), QStringLiteral("每台指定带载块数")),
                     makeField(QStringLiteral("powerGroupColumns"), QStringLiteral("每组横向最多列数"))},
                    this),
                note(QStringLiteral("在最多3列宽的区域内按相邻模组分组，功率不足时减少数量，区域尾组独立配置。"
                                    "电源符号固定大小，线路按实际模组位置计算；设为1列可使用竖向分组。"),
                     this)},
               this);
    // The open state starts from the controller and is reported back to it, so a form built later
    // on the same controller can open the same sections.
    AppAccordionConfig power;
    power.title = QStringLiteral("电源配置");
    power.subtitle = QStringLiteral("功耗 / 额定功率 / 带载数");
    power.child = powerBody;
    power.expanded = controller->powerOpen();
    power.onExpandedChanged = [this](bool open) {
        if (m_controller) m_controller->setPowerOpen(open);
    };
    m_power = new AppAccordion(power, this);
    layout->addWidget(m_power);

    // Advanced.
    const QString mm = QStringLiteral("mm");
    // The weight formula in the last note is display text only; nothing in the form evaluates it.
    // For a 40 × 20 tube with a 2 mm wall it gives 2 × 2 × (40 + 20 − 4) × 0.00785, about 1.76
    // kg/m.
    QWidget *advancedBody = column(
        {row({makeField(QStringLiteral("mw"), QStringLiteral("模组宽度"), mm),
              makeField(QStringLiteral("mh"), QStringLiteral("模组高度"), mm)},
             this),
         note(QStringLiteral("填写横装尺寸，竖装时自动交换宽高"), this),
         new SectionHeading(QStringLiteral("内框管"), this),
         row({makeField(QStringLiteral("tubeW"), QStringLiteral("管宽"), mm),
              makeField(QStringLiteral("tubeH"), QStringLiteral("管高"), mm),
              makeField(QStringLiteral("wt"), QStringLiteral("壁厚"), mm)},
             this),
         row({makeField(QStringLiteral("htubes"), QStringLiteral("横管数")),
              makeField(QStringLiteral("vtubes"), QStringLiteral("竖管数"), {}, QStringLiteral("留空自动：列数 + 1"))},
             this),
         new SectionHeading(QStringLiteral("外框管"), this),
         row({makeField(QStringLiteral("frameW"), QStringLiteral("管宽"), mm),
              makeField(QStringLiteral("frameH"), QStringLiteral("管高"), mm),
              makeField(QStringLiteral("wtFrame"), QStringLiteral("壁厚"), mm)},
             this),
         note(QStringLiteral("理论米重 = 2 × 壁厚 ×（宽 + 高 − 2 × 壁厚）× 0.00785 kg/m"), this)},
        this);
    AppAccordionConfig advanced;
    advanced.title = QStringLiteral("高级参数");
    advanced.subtitle = QStringLiteral("模组尺寸 / 管材规格 / 壁厚");
    advanced.child = advancedBody;
    advanced.expanded = controller->advancedOpen();
    advanced.onExpandedChanged = [this](bool open) {
        if (m_controller) m_controller->setAdvancedOpen(open);
    };
    m_advanced = new AppAccordion(advanced, this);
    layout->addWidget(m_advanced);

    // The error of the last generation.
    m_error = new AppLabel(QString(), AppLabel::Tone::Error, 13, 400, this);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);

    // This has to come last, because refresh() uses the select, the tabs, both accordions and the
    // error label without null checks. It also shows an error the controller already holds, since
    // the label starts empty and hidden.
    refresh();
}

// Creates a field, fills it from the controller and registers it for refresh(). Each key must be
// used once: a second field with the same key would replace the first in m_fields, and the first
// would still send edits but no longer be refreshed. The controller is used unchecked here, so
// this may run only while it exists.
NumberField *DrawingForm::makeField(const QString &key, const QString &label, const QString &unit,
                                    const QString &description, std::optional<double> min, std::optional<double> max) {
    NumberFieldConfig config;
    config.label = label;
    config.unit = unit;
    config.hint = description;
    config.min = min;
    config.max = max;
    // The key is captured by value, because the reference points to a temporary of the constructor
    // that is gone when the user types.
    config.onChanged = [this, key](const QString &text) {
        if (m_controller) m_controller->editField(key, text);
    };
    auto *field = new NumberField(config, this);
    field->setText(m_controller->fieldText(key));
    field->setAccessibleName(NumberField::labelText(label, unit));
    m_fields.insert(key, field);
    return field;
}

void DrawingForm::refresh() {
    if (!m_controller) return;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        it.value()->setText(m_controller->fieldText(it.key()));

    // The present config is copied and only the value replaced, so label, options and callback
    // survive applyConfig(). The comparison spares the widget a new config when nothing changed;
    // the three blocks below work the same way.
    if (m_preset->config().value != QVariant(m_controller->preset())) {
        SelectFieldConfig select = m_preset->config();
        select.value = m_controller->preset();
        m_preset->applyConfig(select);
    }
    if (m_mounting->config().index != m_controller->mountingIndex()) {
        WorkbenchChoiceTabsConfig tabs = m_mounting->config();
        tabs.index = m_controller->mountingIndex();
        m_mounting->applyConfig(tabs);
    }
    if (m_power->config().expanded != m_controller->powerOpen()) {
        AppAccordionConfig power = m_power->config();
        power.expanded = m_controller->powerOpen();
        m_power->applyConfig(power);
    }
    if (m_advanced->config().expanded != m_controller->advancedOpen()) {
        AppAccordionConfig advanced = m_advanced->config();
        advanced.expanded = m_controller->advancedOpen();
        m_advanced->applyConfig(advanced);
    }
    const QString &error = m_controller->error();
    if (m_error->text() != error) m_error->setText(error);
    // A hidden label takes no room in the layout, so the form ends without a gap when there is no
    // error.
    m_error->setVisible(!error.isEmpty());
}

}  // namespace drawing
