/*
 * Builds the left-hand controls for the scene's background, canvas size and screen list, and keeps
 * them in step with the editor. Input goes one way, from a control's callback to the editor;
 * refresh brings the state back and changes a control only where it differs from what is shown.
 * The screen rows are the exception: they are thrown away and rebuilt when a signature of the list
 * changes. Renaming lives in the editor, and the row being renamed carries a text field over its
 * button. Callbacks hold the editor weakly, so they do nothing after it is gone.
 */
#include "app/effect/screen/scene_sidebar.h"

#include "app/async/task_runner.h"
#include "app/effect/screen/effect_editor.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/color_field.h"
#include "app/widgets/divider_line.h"
#include "app/widgets/inline_controls.h"
#include "app/widgets/number_field.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/value_slider.h"
#include "app/widgets/workbench_buttons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace effect {

namespace {

constexpr AppIcon kScreenIcon{60045};  // device-tv
constexpr AppIcon kSelected{59998};    // check
constexpr AppIcon kUp{59941};          // arrow-up
constexpr AppIcon kDown{59926};        // arrow-down
constexpr AppIcon kAdd{60171};         // plus
constexpr AppIcon kPhoto{60170};       // photo
constexpr AppIcon kRemove{60245};      // x

QColor colorOf(Argb argb) { return QColor::fromRgba(argb); }

QWidget *section(const QString &title, QList<QWidget *> children, QWidget *trailing = nullptr) {
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->addWidget(new SectionHeading(title), 1);
    if (trailing) heading->addWidget(trailing);
    column->addLayout(heading);
    for (QWidget *child : children)
        column->addWidget(child);
    return widget;
}

// The two share the width equally; with b null, a takes the whole row.
QWidget *pair(QWidget *a, QWidget *b) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(a, 1);
    if (b) layout->addWidget(b, 1);
    return row;
}

// A slider's value text: 1 shows as 100%.
QString percentText(double value) { return QString::number(std::lround(value * 100)) + QLatin1Char('%'); }

void applySlider(SliderRow *row, double value) {
    // Working on a copy of the row's config keeps its label, range and callback. Equal values
    // return early, so a slider that already shows the value is left alone; 0.35 shows as 35%.
    SliderRowConfig config = row->config();
    if (config.value == value) return;
    config.value = value;
    config.unit = percentText(value);
    row->applyConfig(config);
}

// Shows the editor's text of a field unless it already shows it.
void showControl(NumberField *field, const QString &text) {
    if (field->text() != text) field->setText(text);
}

}  // namespace

// ---- LedPanelRowButton ----

void LedPanelRowButton::mouseDoubleClickEvent(QMouseEvent *event) {
    // Qt sends an ordinary press and release before the double click, so the button has handled a
    // normal click by the time the rename is asked for.
    if (event->button() == Qt::LeftButton) {
        emit renameRequested();
        event->accept();
        return;
    }
    AppButton::mouseDoubleClickEvent(event);
}

void LedPanelRowButton::keyPressEvent(QKeyEvent *event) {
    // Plain F2 only; with a modifier held the key goes to the button as usual.
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        emit renameRequested();
        event->accept();
        return;
    }
    AppButton::keyPressEvent(event);
}

// ---- LedPanelRow ----

LedPanelRow::LedPanelRow(EffectEditor *editor, int id, QWidget *parent) : QWidget(parent), m_editor(editor), m_id(id) {
    const Scene &scene = editor->scene();
    // The id must belong to a screen of the scene, as it does in rebuildRows: the name is read
    // through this pointer, and its distance from the start of the list gives the layer index.
    const ScreenConfig *screen = scene.screenById(id);
    const qsizetype index = screen - scene.screens.constData();
    const bool selected = editor->selectedId() == id;
    // The check for screen keeps two null pointers from counting as a match when no rename is
    // running.
    const bool renaming = editor->renamingScreen() == screen && screen;
    const QPointer<EffectEditor> guard(editor);

    AppButtonConfig row;
    // Left empty during a rename so that the name does not show behind the text field; the
    // accessible name stays.
    row.label = renaming ? QString() : screen->name;
    row.icon = kScreenIcon;
    row.variant = selected ? ButtonVariant::Secondary : ButtonVariant::Ghost;
    row.size = ButtonSize::Small;
    row.alignStart = true;
    row.expand = true;
    row.trailingIcon = selected ? kSelected : AppIcon{};
    row.selected = selected;
    row.accessibleName = screen->name;
    // The callbacks keep the id rather than the screen pointer, which may not survive a change of
    // the list. A press on the row that is already selected does nothing.
    row.onPressed = [guard, id] {
        if (guard && guard->selectedId() != id) guard->select(id);
    };
    m_button = new LedPanelRowButton(row);
    if (!renaming) {
        connect(m_button, &LedPanelRowButton::renameRequested, this, [guard, id] {
            if (guard) guard->renameScreen(id);
        });
    }
    AppIconButtonConfig up;
    up.icon = kUp;
    up.tooltip = QStringLiteral("上移一层");
    // Up means towards the end of the screen list. Of three screens, the one at index 2 gets no
    // action here and the one at index 0 gets none for down.
    if (index < scene.screens.size() - 1)
        up.onPressed = [guard, id] {
            if (guard) guard->moveLayer(id, 1);
        };
    m_up = new AppIconButton(up);
    AppIconButtonConfig down;
    down.icon = kDown;
    down.tooltip = QStringLiteral("下移一层");
    if (index > 0)
        down.onPressed = [guard, id] {
            if (guard) guard->moveLayer(id, -1);
        };
    m_down = new AppIconButton(down);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_up);
    layout->addWidget(m_down);

    if (renaming) {
        // A child of the button and outside the layout, so placeNameField has to position it. It
        // starts from the editor's rename text, so a row rebuilt in the middle of a rename keeps
        // what was typed.
        m_nameField = new QLineEdit(editor->renameText(), m_button);
        m_nameField->setFrame(false);
        m_nameField->setAccessibleName(QStringLiteral("屏体名称"));
        m_nameField->setFont(m_button->font());
        m_nameField->selectAll();
        // textEdited reports typing only, not text set by code.
        connect(m_nameField, &QLineEdit::textEdited, this, [guard](const QString &text) {
            if (guard) guard->setRenameText(text);
        });
        connect(m_nameField, &QLineEdit::returnPressed, this, [guard] {
            if (guard) guard->finishRename();
        });
        m_nameField->installEventFilter(this);
        // The row is not in the sidebar's list yet while it is being constructed, so the focus is
        // asked for once control is back in the event loop. With the field as context, the timer
        // is dropped if the field is deleted first.
        QTimer::singleShot(0, m_nameField, [field = m_nameField] { field->setFocus(Qt::OtherFocusReason); });
    }
}

bool LedPanelRow::eventFilter(QObject *watched, QEvent *event) {
    // Clicking elsewhere commits the typed name.
    if (watched == m_nameField && event->type() == QEvent::FocusOut && m_editor && m_editor->renaming())
        QTimer::singleShot(0, m_editor.data(), [editor = m_editor] {
            if (editor && editor->renaming()) editor->finishRename();
        });
    return QWidget::eventFilter(watched, event);
}

void LedPanelRow::resizeEvent(QResizeEvent *event) {
    // Qt lets the layout place its children before this handler runs, so the button already has
    // its new size when the field is fitted to it.
    QWidget::resizeEvent(event);
    placeNameField();
}

void LedPanelRow::placeNameField() {
    if (!m_nameField) return;
    // Over the name: after the icon, before the selection mark.
    const int left = 32;
    // A button of 200 × 32 gives a field 140 wide and 28 high at (32, 2). On a narrow button the
    // width stops at 40.
    m_nameField->setGeometry(left, 2, std::max(40, m_button->width() - left - 28), m_button->height() - 4);
}

// ---- SceneSidebar ----

SceneSidebar::SceneSidebar(EffectEditor *editor, QWidget *parent) : QWidget(parent), m_editor(editor) {
    const QPointer<EffectEditor> guard(editor);
    SideButtonConfig pick;
    pick.label = QStringLiteral("上传背景图片");
    pick.icon = kPhoto;
    pick.onPressed = [guard] {
        if (guard) runDetached(guard->pickBackground(), "Could not pick the background picture: ");
    };
    m_pickBackground = new SideButton(pick);
    AppIconButtonConfig unset;
    unset.icon = kRemove;
    unset.tooltip = QStringLiteral("移除背景");
    unset.onPressed = [guard] {
        if (guard) guard->removeBackground();
    };
    m_removeBackground = new AppIconButton(unset);
    m_backgroundHint = new AppLabel(QString(), AppLabel::Tone::Muted, 12);
    m_backgroundHint->setWordWrap(true);

    SelectFieldConfig fit;
    fit.label = QStringLiteral("背景填充");
    fit.options = {{keyOf(Fit::Cover), QStringLiteral("等比铺满"), {}},
                   {keyOf(Fit::Contain), QStringLiteral("完整显示"), {}},
                   {keyOf(Fit::Stretch), QStringLiteral("拉伸填充"), {}}};
    fit.value = keyOf(editor->scene().backgroundFit);
    fit.onChanged = [guard](const QVariant &value) {
        // A change without a valid value is ignored. The option keys made by keyOf are turned back
        // into a Fit here.
        if (guard && value.isValid()) guard->setBackgroundFit(parseKey<Fit>(value.toString()));
    };
    m_fit = new SelectField(fit);
    SliderRowConfig zoom;
    zoom.label = QStringLiteral("背景缩放");
    zoom.min = 0.2;
    zoom.max = 3;
    zoom.step = 0.01;
    zoom.value = editor->scene().backgroundZoom;
    zoom.unit = percentText(zoom.value);
    zoom.onChanged = [guard](double value) {
        if (guard) guard->setBackgroundZoom(value);
    };
    m_zoom = new SliderRow(zoom);
    // Copied from the zoom slider for its step, so whatever differs must be set again. Without its
    // own onChanged this slider would change the zoom.
    SliderRowConfig brightness = zoom;
    brightness.label = QStringLiteral("背景亮度");
    brightness.min = 0.1;
    brightness.max = 2;
    brightness.value = editor->scene().backgroundBrightness;
    brightness.unit = percentText(brightness.value);
    brightness.onChanged = [guard](double value) {
        if (guard) guard->setBackgroundBrightness(value);
    };
    m_brightness = new SliderRow(brightness);
    // The three controls share one parent so that refreshBackground can show or hide them
    // together.
    m_backgroundControls = new QWidget;
    auto *controls = new QVBoxLayout(m_backgroundControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    controls->addWidget(m_fit);
    controls->addWidget(m_zoom);
    controls->addWidget(m_brightness);
    auto *pickRow = new QWidget;
    auto *pickLayout = new QHBoxLayout(pickRow);
    pickLayout->setContentsMargins(0, 0, 0, 0);
    pickLayout->setSpacing(4);
    pickLayout->addWidget(m_pickBackground, 1);
    pickLayout->addWidget(m_removeBackground);
    ColorFieldConfig color;
    color.label = QStringLiteral("底色");
    color.color = colorOf(editor->scene().backgroundColor);
    color.onChanged = [guard](const QColor &picked) {
        if (guard) guard->setBackgroundColor(picked.rgba());
    };
    m_color = new ColorField(color);

    NumberFieldConfig width;
    width.label = QStringLiteral("宽 / px");
    width.min = kMinCanvasWidth;
    width.max = kMaxCanvasWidth;
    // Typing only hands the raw text to the editor under a key, and refresh reads it back under
    // the same key. Applying the size is a separate step, done by the button below.
    width.onChanged = [guard](const QString &text) {
        if (guard) guard->setControlText(QStringLiteral("canvasW"), text);
    };
    m_width = new NumberField(width);
    NumberFieldConfig height = width;
    height.label = QStringLiteral("高 / px");
    height.min = kMinCanvasHeight;
    height.max = kMaxCanvasHeight;
    height.onChanged = [guard](const QString &text) {
        if (guard) guard->setControlText(QStringLiteral("canvasH"), text);
    };
    m_height = new NumberField(height);
    AppButtonConfig apply;
    apply.label = QStringLiteral("应用画布尺寸");
    apply.variant = ButtonVariant::Outline;
    apply.expand = true;
    apply.onPressed = [guard] {
        if (guard) guard->applyCanvasSize();
    };
    m_apply = new AppButton(apply);

    m_count = new AppLabel(QString(), AppLabel::Tone::Muted, 12);
    auto *list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    // These three buttons start without an action; the refresh at the end of the constructor gives
    // one to each that applies.
    SideButtonConfig add;
    add.label = QStringLiteral("添加屏体");
    add.icon = kAdd;
    add.compact = true;
    m_add = new SideButton(add);
    SideButtonConfig duplicate;
    duplicate.label = QStringLiteral("复制");
    duplicate.compact = true;
    m_duplicate = new SideButton(duplicate);
    SideButtonConfig remove;
    remove.label = QStringLiteral("删除");
    remove.destructive = true;
    remove.compact = true;
    m_delete = new SideButton(remove);
    // Wraps when the panel is narrow (a scroll bar takes its share too).
    auto *buttons = new InlineControls({m_add, m_duplicate, m_delete});

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(section(QStringLiteral("场景背景"), {pickRow, m_backgroundHint, m_color, m_backgroundControls}));
    column->addWidget(new DividerLine);
    column->addWidget(section(QStringLiteral("画布尺寸"), {pair(m_width, m_height), m_apply}));
    column->addWidget(new DividerLine);
    column->addWidget(section(QStringLiteral("屏体列表"), {list, buttons}, m_count));
    // Comes last because it touches all the controls made above.
    refresh();
}

void SceneSidebar::refreshBackground() {
    const Scene &scene = m_editor->scene();
    const MediaEntry *entry = scene.background ? m_editor->media().find(*scene.background) : nullptr;
    const bool pending = m_editor->isPending(scene.background);
    // Pending is tested first: such a background has an entry as well and would otherwise be
    // offered as a plain replacement.
    const QString label = pending  ? QStringLiteral("重新关联背景")
                          : !entry ? QStringLiteral("上传背景图片")
                                   : QStringLiteral("更换背景图片");
    // Picking waits while a file is read or an export runs.
    const bool canPick = m_editor->pendingReads() == 0 && !m_editor->exporting() && !m_editor->exportingPng();
    SideButtonConfig pick = m_pickBackground->side();
    // Actions cannot be compared with each other, so having one at all stands for being enabled.
    // The button is updated when that or the label changes.
    if (pick.label != label || bool(pick.onPressed) != canPick) {
        const QPointer<EffectEditor> guard(m_editor);
        pick.label = label;
        pick.onPressed = canPick ? std::function<void()>([guard] {
            if (guard) runDetached(guard->pickBackground(), "Could not pick the background picture: ");
        })
                                 : std::function<void()>();
        m_pickBackground->applySide(pick);
    }
    m_removeBackground->setVisible(entry != nullptr);
    const QString hint = pending ? QStringLiteral("待关联 · ") + entry->name : QString();
    if (m_backgroundHint->text() != hint) m_backgroundHint->setText(hint);
    m_backgroundHint->setVisible(pending);
    m_backgroundControls->setVisible(entry != nullptr);
    // The current choice is compared first, so the select field is not reconfigured on each
    // refresh.
    if (m_fit->config().value != QVariant(keyOf(scene.backgroundFit))) {
        SelectFieldConfig fit = m_fit->config();
        fit.value = keyOf(scene.backgroundFit);
        m_fit->applyConfig(fit);
    }
    applySlider(m_zoom, scene.backgroundZoom);
    applySlider(m_brightness, scene.backgroundBrightness);
}

// Joins all that decides how the rows look: the selection, then id, name and rename mark of each
// screen in order. With screen 3 selected and being renamed, the result may read 3|1:A:0|3:B:1.
// The text typed in a rename is left out on purpose: with it, each key press would rebuild the row
// and replace the field under the cursor.
QString SceneSidebar::rowsSignature() const {
    QString signature = QString::number(m_editor->selectedId());
    const ScreenConfig *renamed = m_editor->renamingScreen();
    for (const ScreenConfig &screen : m_editor->scene().screens)
        signature += QStringLiteral("|%1:%2:%3").arg(screen.id).arg(screen.name).arg(&screen == renamed ? 1 : 0);
    return signature;
}

void SceneSidebar::rebuildRows() {
    // Deleted later, not at once, because the change that led here may come from a button or field
    // in one of these rows whose handler is still running.
    for (LedPanelRow *row : m_rows)
        row->deleteLater();
    m_rows.clear();
    for (const ScreenConfig &screen : m_editor->scene().screens) {
        auto *row = new LedPanelRow(m_editor, screen.id);
        m_list->addWidget(row);
        m_rows.append(row);
    }
}

void SceneSidebar::refresh() {
    if (!m_editor) return;
    EffectEditor *editor = m_editor;
    const QPointer<EffectEditor> guard(editor);
    const Scene &scene = editor->scene();
    const QColor background = colorOf(scene.backgroundColor);
    if (m_color->config().color != background) {
        ColorFieldConfig config = m_color->config();
        config.color = background;
        m_color->applyConfig(config);
    }
    refreshBackground();
    showControl(m_width, editor->controlText(QStringLiteral("canvasW")));
    showControl(m_height, editor->controlText(QStringLiteral("canvasH")));

    const QString count = QStringLiteral("%1 / %2").arg(scene.screens.size()).arg(kMaxScreens);
    if (m_count->text() != count) m_count->setText(count);
    const QString signature = rowsSignature();
    // While the signature stays the same the rows are kept, and with them the focus, cursor and
    // selection of a name field.
    if (signature != m_signature) {
        m_signature = signature;
        rebuildRows();
    }
    // Gives a button its action or takes it away when its enabled state changes. Otherwise the old
    // action stays, which is sound because these actions capture nothing but the guarded editor
    // and look up the selection when pressed.
    const auto side = [](SideButton *button, bool enabled, std::function<void()> action) {
        SideButtonConfig config = button->side();
        if (bool(config.onPressed) == enabled) return;
        config.onPressed = enabled ? std::move(action) : std::function<void()>();
        button->applySide(config);
    };
    // No more screens can be added once the list holds kMaxScreens.
    side(m_add, scene.screens.size() < kMaxScreens, [guard] {
        if (guard) guard->addScreen();
    });
    // Copying and deleting need a selected screen; current() is null without one.
    side(m_duplicate, editor->current() != nullptr, [guard] {
        if (guard) guard->duplicateSelected();
    });
    side(m_delete, editor->current() != nullptr, [guard] {
        if (guard) guard->deleteSelected();
    });
}

}  // namespace effect
