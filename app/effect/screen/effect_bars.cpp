/*
 * Builds the two bars and keeps them in step with an EffectEditor. A refresh reads the editor's
 * state and hands a control a new config where its shown state differs. Choices and clicks go the
 * other way, through callbacks into the editor's setters, while the preview, PNG and video buttons
 * emit the export bar's signals instead. Both constructors end with a refresh, which installs the
 * button actions left out when the buttons were made. The editor is held through a QPointer, so a
 * refresh after its destruction does nothing.
 */
#include "app/effect/screen/effect_bars.h"

#include "app/effect/screen/effect_editor.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/inline_controls.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_buttons.h"

#include <QHBoxLayout>

#include <cmath>

namespace effect {

namespace {

constexpr AppIcon kUndo{60279};   // arrow-back-up
constexpr AppIcon kRedo{60280};   // arrow-forward-up
constexpr AppIcon kPause{60741};  // player-pause
constexpr AppIcon kPlay{60742};   // player-play
constexpr AppIcon kMovie{60154};  // movie

using Action = std::function<void()>;

// Sets a button's action (absent: disabled) and label, when they changed.
void applyButton(AppButton *button, bool enabled, const Action &action, const QString &label = {},
                 std::optional<AppIcon> icon = std::nullopt) {
    AppButtonConfig config = button->config();
    // A button counts as enabled when its config holds an onPressed. An empty label or an absent
    // icon means "leave it as it is", so undo and redo pass neither.
    const bool wasEnabled = bool(config.onPressed);
    const bool sameLabel = label.isEmpty() || config.label == label;
    const bool sameIcon = !icon || config.icon == *icon;
    // Two std::function objects can't be compared, so a new action is dropped when nothing else
    // changed. Callers must therefore pass an action that does the same on every refresh.
    if (wasEnabled == enabled && sameLabel && sameIcon) return;
    config.onPressed = enabled ? action : Action();
    if (!label.isEmpty()) config.label = label;
    if (icon) config.icon = *icon;
    button->applyConfig(config);
}

AppButton *toolButton(const QString &label, AppIcon icon) {
    // No onPressed is set, so the button starts disabled; the first refresh() sees the difference
    // and installs the action if the editor allows it.
    AppButtonConfig config;
    config.label = label;
    config.icon = icon;
    config.variant = ButtonVariant::Ghost;
    config.size = ButtonSize::Small;
    return new AppButton(config);
}

SelectField *select(QList<SelectOption> options, const QString &value, const QString &name, int width,
                    std::function<void(const QVariant &)> onChanged) {
    SelectFieldConfig config;
    config.options = std::move(options);
    config.value = value;
    config.onChanged = std::move(onChanged);
    auto *field = new SelectField(config);
    field->setFixedWidth(width);
    field->setAccessibleName(name);
    field->trigger()->setAccessibleName(name);
    return field;
}

// An invalid QVariant becomes nullopt, which the editor's setters replace with their own defaults:
// "fit" for the zoom, "1920" for the size, "15" for the duration and "mp4" for the format.
std::optional<QString> choice(const QVariant &value) {
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Shows the owner's value and enables the select by `enabled`.
void applySelect(SelectField *field, const QString &value, bool enabled,
                 std::function<void(const QVariant &)> onChanged, const QString &reason) {
    SelectFieldConfig config = field->config();
    const bool wasEnabled = bool(config.onChanged);
    // As in applyButton(), the callback takes no part in the comparison, so it must keep its
    // meaning between calls. The value is compared too, because the editor may change it while the
    // select stays enabled or disabled.
    if (config.value == QVariant(value) && wasEnabled == enabled) return;
    config.value = value;
    config.onChanged = enabled ? std::move(onChanged) : std::function<void(const QVariant &)>();
    config.disabledReason = enabled ? QString() : reason;
    field->applyConfig(config);
}

}  // namespace

// ---- EffectPreviewToolbar ----

EffectPreviewToolbar::EffectPreviewToolbar(EffectEditor *editor, QWidget *saveAction, QWidget *parent)
    : WorkbenchBar({}, parent), m_editor(editor) {
    m_undo = toolButton(QStringLiteral("撤销"), kUndo);
    m_redo = toolButton(QStringLiteral("重做"), kRedo);
    // Label and icon are starting values; refresh() replaces both when the editor is paused.
    m_play = toolButton(QStringLiteral("暂停预览"), kPause);
    m_size = new AppLabel(QString(), AppLabel::Tone::Muted, 13);
    m_size->setAccessibleName(QStringLiteral("画布尺寸"));
    m_zoom = select({{QStringLiteral("fit"), QStringLiteral("适应"), {}},
                     {QStringLiteral("50"), QStringLiteral("50%"), {}},
                     {QStringLiteral("100"), QStringLiteral("100%"), {}},
                     {QStringLiteral("150"), QStringLiteral("150%"), {}}},
                    editor->zoom(), QStringLiteral("缩放"), 100, [this](const QVariant &value) {
                        if (m_editor) m_editor->setZoom(choice(value));
                    });
    auto *controls = new InlineControls({m_undo, m_redo, m_play, m_size, m_zoom});
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    // Stretch 1 gives the controls all the spare width, which pushes saveAction to the right end.
    layout->addWidget(controls, 1);
    if (saveAction) layout->addWidget(saveAction, 0, Qt::AlignVCenter);
    WorkbenchBarConfig bar;
    bar.child = row;
    bar.toolbar = WorkbenchToolbar::Workspace;
    applyConfig(bar);
    refresh();
}

void EffectPreviewToolbar::refresh() {
    if (!m_editor) return;
    EffectEditor *editor = m_editor;
    // The actions outlive this call inside the buttons, so they capture a QPointer by value: a
    // click after the editor is gone finds it null and does nothing.
    const QPointer<EffectEditor> guard(editor);
    applyButton(m_undo, editor->canUndo(), [guard] {
        if (guard) guard->undo();
    });
    applyButton(m_redo, editor->canRedo(), [guard] {
        if (guard) guard->redo();
    });
    const bool playing = editor->playing();
    // Disabled during a video export, when togglePlaying() would refuse as well; a PNG export
    // leaves it enabled.
    applyButton(
        m_play, !editor->exporting(),
        [guard] {
            if (guard) guard->togglePlaying();
        },
        playing ? QStringLiteral("暂停预览") : QStringLiteral("播放预览"), playing ? kPause : kPlay);
    const Scene &scene = editor->scene();
    // Truncated like the canvas width and height fields of the editor, so both show the same
    // numbers: a width of 1920.7 reads 1920 in either place.
    const QString size = QStringLiteral("%1 × %2")
                             .arg(static_cast<qint64>(std::trunc(scene.width)))
                             .arg(static_cast<qint64>(std::trunc(scene.height)));
    if (m_size->text() != size) m_size->setText(size);
    applySelect(m_zoom, editor->zoom(), true,
                [guard](const QVariant &value) {
                    if (guard) guard->setZoom(choice(value));
                },
                {});
}

// ---- EffectExportBar ----

EffectExportBar::EffectExportBar(EffectEditor *editor, QWidget *parent)
    : WorkbenchExportBar({QStringLiteral("导出场景"), {}}, parent), m_editor(editor) {
    // The three selects are made with an empty callback and so start disabled. The refresh() below
    // finds them differing from an idle editor and gives them their callbacks.
    m_size = select({{QStringLiteral("scene"), QStringLiteral("画布原始尺寸"), {}},
                     {QStringLiteral("1280"), QStringLiteral("长边 1280 px"), {}},
                     {QStringLiteral("1920"), QStringLiteral("长边 1920 px"), {}},
                     {QStringLiteral("2560"), QStringLiteral("长边 2560 px"), {}}},
                    editor->exportSize(), QStringLiteral("分辨率"), 132, {});
    m_duration = select({{QStringLiteral("5"), QStringLiteral("5 秒"), {}},
                         {QStringLiteral("10"), QStringLiteral("10 秒"), {}},
                         {QStringLiteral("15"), QStringLiteral("15 秒"), {}},
                         {QStringLiteral("30"), QStringLiteral("30 秒"), {}}},
                        editor->exportDuration(), QStringLiteral("视频时长"), 92, {});
    m_format = select({{QStringLiteral("mp4"), QStringLiteral("MP4（H.264）"), {}},
                       {QStringLiteral("webm"), QStringLiteral("WebM（VP8）"), {}}},
                      editor->exportFormat(), QStringLiteral("视频格式"), 164, {});
    AppButtonConfig preview;
    preview.label = QStringLiteral("预览");
    preview.icon = icons::eye;
    preview.variant = ButtonVariant::Outline;
    m_preview = new AppButton(preview);
    m_png = new WorkbenchBarButton({QStringLiteral("导出 PNG"), icons::photo, {}, {}});
    m_video = new WorkbenchBarButton({QStringLiteral("导出视频"), kMovie, {}, {}});
    // The base class was constructed with an empty control list, since the controls did not exist
    // yet; this call hands them over in their order of display.
    applyExport({QStringLiteral("导出场景"), {m_size, m_duration, m_format, m_preview, m_png, m_video}});
    refresh();
}

void EffectExportBar::refresh() {
    if (!m_editor) return;
    const QPointer<EffectEditor> guard(m_editor);
    const bool video = m_editor->exporting();
    // The size is locked during either export, duration and format during a video export alone,
    // matching what the editor's setters refuse. While a PNG is being exported, for example, the
    // duration can still be changed but the size can't.
    const bool any = video || m_editor->exportingPng();
    const QString busy = QStringLiteral("正在导出");
    applySelect(
        m_size, m_editor->exportSize(), !any,
        [guard](const QVariant &value) {
            if (guard) guard->setExportSize(choice(value));
        },
        busy);
    applySelect(
        m_duration, m_editor->exportDuration(), !video,
        [guard](const QVariant &value) {
            if (guard) guard->setExportDuration(choice(value));
        },
        busy);
    applySelect(
        m_format, m_editor->exportFormat(), !video,
        [guard](const QVariant &value) {
            if (guard) guard->setExportFormat(choice(value));
        },
        busy);
    // This action emits the bar's own signal and doesn't touch the editor, so it captures this
    // rather than guard.
    applyButton(m_preview, !any, [this] { emit previewRequested(); });
    const auto bar = [&](WorkbenchBarButton *button, std::function<void()> action) {
        WorkbenchBarButtonConfig config = button->barConfig();
        // Leaves when the button is already in the wanted state. With no export running, !any is
        // true: a button that has an action is skipped, and one without gets it back and loses its
        // disabled reason.
        if (bool(config.onPressed) == !any) return;
        config.onPressed = any ? std::function<void()>() : std::move(action);
        config.disabledReason = any ? busy : QString();
        button->applyBarConfig(config);
    };
    bar(m_png, [this] { emit pngRequested(); });
    bar(m_video, [this] { emit videoRequested(); });
}

}  // namespace effect
