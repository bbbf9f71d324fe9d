/*
 * Builds a two-tab settings panel for the current screen and its annotations and keeps it in step
 * with an EffectEditor. User input goes from a control's callback to the editor through a weak
 * pointer; nothing is stored in the panel itself. The way back is refresh(), which runs a list of
 * bindings: each decides whether its widget shows and may then write editor values into controls.
 * The section builders register these bindings while they create the controls, so refresh() has to
 * follow the building. Values are compared before they are written, and a text field that holds
 * the focus is left alone.
 */
#include "app/effect/screen/led_panel_inspector.h"

#include "app/async/task_runner.h"
#include "app/effect/screen/effect_editor.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/app_text_field.h"
#include "app/widgets/check_row.h"
#include "app/widgets/choice_button.h"
#include "app/widgets/color_field.h"
#include "app/widgets/divider_line.h"
#include "app/widgets/inline_controls.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/number_field.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/value_slider.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_choice_tabs.h"

#include "app/widgets/kit_scroll_bar.h"
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace effect {

namespace {

constexpr AppIcon kMinus{60146};  // minus

// Puts two controls side by side at equal stretch, so they share the width as far as their minimum
// widths allow; when a binding hides one, the other takes the whole row. Both become children of
// the returned row, which has no parent until the caller adds it to a layout.
QWidget *pairOf(QWidget *a, QWidget *b) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(a, 1);
    layout->addWidget(b, 1);
    return row;
}

AppLabel *hintLabel(const QString &text) {
    auto *label = new AppLabel(text, AppLabel::Tone::Muted, 12);
    // The hints are whole sentences and the tab has no horizontal scroll bar, so they have to
    // wrap.
    label->setWordWrap(true);
    return label;
}

// Focus in a descendant counts too: the fields are composites and the keyboard focus sits in the
// editor inside them, so comparing with the field alone would miss it.
bool hasWidgetFocus(QWidget *widget) {
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// The run of edits of one field ends when the user leaves the field: from then
// on a sync shows the screen's value in it again (a drag, a reset), and typing
// into it once more is the next undo step. A context menu or another window
// taking the focus for a while does not end it.
class EditRunEnd : public QObject {
public:
    // The filter is a child of the widget it watches, so it is destroyed with it and nobody has to
    // keep a pointer to it. The effect editor is held weakly because it may be gone first.
    EditRunEnd(QWidget *editorWidget, QPointer<EffectEditor> editor, QString key)
        : QObject(editorWidget), m_editor(std::move(editor)), m_key(std::move(key)) {
        editorWidget->installEventFilter(this);
    }

    // Ends the run only while it is still this field's. If editing has already moved on, for
    // example from "x" to "y", a late call from the "x" field leaves the run of "y" open.
    void end() const {
        if (m_editor && m_editor->editingKey() == m_key) m_editor->endEdit();
    }

protected:
    // Only listens: the result is false on each path, so the widget still handles its own focus
    // change.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::FocusOut) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) end();
        return false;
    }

private:
    QPointer<EffectEditor> m_editor;
    QString m_key;
};

// Leaving the field or confirming it with Return ends its run of edits.
void endEditsOnLeave(AppTextField *field, const QPointer<EffectEditor> &editor, const QString &key) {
    auto *end = new EditRunEnd(field->editor(), editor, key);
    // Without a line edit there is no Return to connect to, and only leaving the field ends the
    // run. The filter is the receiver, so the connection goes away together with it.
    if (QLineEdit *line = field->lineEdit()) QObject::connect(line, &QLineEdit::returnPressed, end, &EditRunEnd::end);
}

}  // namespace

// Building only records the bindings, so the closing refresh() gives the controls their first
// values and visibility. With a null editor that call returns at once and the controls stay as
// they were built.
LedPanelInspector::LedPanelInspector(EffectEditor *editor, QWidget *parent) : QWidget(parent), m_editor(editor) {
    m_screenTab = new QWidget;
    auto *screenColumn = new QVBoxLayout(m_screenTab);
    screenColumn->setContentsMargins(16, 12, 16, 16);
    screenColumn->setSpacing(12);
    buildShapeSection(screenColumn);
    screenColumn->addWidget(new DividerLine);
    buildContentSection(screenColumn);
    screenColumn->addWidget(new DividerLine);
    // Has to stay the last section of this column: it binds the dividers it finds there, and a
    // divider added after it would stay visible without a screen.
    buildBorderSection(screenColumn);
    screenColumn->addStretch(1);

    m_annotationTab = new QWidget;
    auto *annotationColumn = new QVBoxLayout(m_annotationTab);
    annotationColumn->setContentsMargins(16, 12, 16, 16);
    annotationColumn->setSpacing(12);
    buildDimensionSection(annotationColumn);
    buildAnnotationSection(annotationColumn);
    annotationColumn->addStretch(1);

    auto *pages = new QStackedWidget;
    m_screenScroll = tab(m_screenTab);
    m_annotationScroll = tab(m_annotationTab);
    pages->addWidget(m_screenScroll);
    pages->addWidget(m_annotationScroll);
    WorkbenchChoiceTabsConfig tabs;
    tabs.labels = {QStringLiteral("屏体设置"), QStringLiteral("标注设置")};
    // The new index goes back into the tabs' config and the page switches with it; the two have to
    // change together. m_tabs is read when the callback runs, because it is assigned only after
    // this config has been used to create the tabs.
    tabs.onChanged = [this, pages](int index) {
        WorkbenchChoiceTabsConfig config = m_tabs->config();
        config.index = index;
        m_tabs->applyConfig(config);
        pages->setCurrentIndex(index);
    };
    m_tabs = new WorkbenchChoiceTabs(tabs);
    auto *column = new QVBoxLayout(this);
    // The one pixel on the left keeps the pages from covering the border line that paintEvent
    // draws at x = 0.
    column->setContentsMargins(1, 12, 0, 0);
    column->setSpacing(4);
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 0);
    tabRow->addWidget(m_tabs);
    column->addLayout(tabRow);
    column->addWidget(pages, 1);
    refresh();
}

// Makes the content follow the viewport's width and scroll vertically. Content whose minimum width
// exceeds the panel is cut off, since the horizontal bar is turned off. The scroll area takes
// ownership of the content.
QScrollArea *LedPanelInspector::tab(QWidget *content) {
    // Each tab keeps its own scroll position across refreshes.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    useKitScrollBars(scroll);
    return scroll;
}

// Adds one entry to the list refresh() walks through. An empty `shown` counts as true, and with an
// empty `refresh` the entry controls visibility only. A widget may have several entries; they run
// in the order they were added.
void LedPanelInspector::bind(QWidget *widget, std::function<bool()> shown, std::function<void()> refresh) {
    m_bindings.push_back({widget, std::move(shown), std::move(refresh)});
}

// Gives null for an unknown label. A label registered twice gives the later control: "居中" is used
// by both alignment rows, so it finds the vertical one.
QWidget *LedPanelInspector::control(const QString &label) const { return m_byLabel.value(label); }

// Visibility is settled before the values, and the callback of a hidden widget is skipped. A
// callback whose predicate requires a screen can therefore read current() without testing it; one
// bound without a predicate has to test for itself.
void LedPanelInspector::refresh() {
    if (!m_editor) return;
    for (const Binding &binding : m_bindings) {
        const bool shown = !binding.shown || binding.shown();
        // isHidden() is the widget's own flag. isVisible() is also false for everything on the tab
        // behind, so comparing with it would call setVisible on those widgets at each refresh.
        if (binding.widget->isHidden() == shown) binding.widget->setVisible(shown);
        if (shown && binding.refresh) binding.refresh();
    }
}

// The line is drawn after the card, since the fill covers its pixel column too.
void LedPanelInspector::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const Theme &theme = themeFor(this);
    painter.fillRect(rect(), theme.colors.card);
    painter.fillRect(QRect(0, 0, 1, height()), theme.colors.border);
}

// ---- Sections ----

namespace {

// Builders shared by the sections; `editor` is the inspector's guard.
struct Controls {
    // The callbacks made below copy this guard and do not capture the struct: a Controls lives
    // only as long as the build method that made it, while the callbacks stay with the widgets.
    QPointer<EffectEditor> editor;
    // Points at the inspector's label map. The builders add their controls to it as they create
    // them; heading() adds nothing.
    QMap<QString, QWidget *> *byLabel;

    const ScreenConfig *screen() const { return editor ? editor->current() : nullptr; }

    QWidget *heading(const QString &title) const { return new SectionHeading(title); }

    // Ties a field to one editor key. The typed text goes to setNumber unparsed, and the same key
    // ends the run of edits, so it has to be the key the section's sync passes to controlText.
    // Leaving out `min` or `max` leaves that side unset in the field's config.
    NumberField *number(const QString &label, const QString &key, std::optional<double> min = {},
                        std::optional<double> max = {}) const {
        NumberFieldConfig config;
        config.label = label;
        config.min = min;
        config.max = max;
        const QPointer<EffectEditor> guard = editor;
        config.onChanged = [guard, key](const QString &text) {
            if (guard) guard->setNumber(key, text);
        };
        auto *field = new NumberField(config);
        endEditsOnLeave(field->field(), editor, key);
        byLabel->insert(label, field);
        return field;
    }

    // Unlike the colour and slider builders, this one hands the setter only the bool and no
    // screen, so the setter has to test the editor guard itself.
    CheckRow *check(const QString &label, std::function<void(bool)> set) const {
        CheckRowConfig config;
        config.label = label;
        config.onChanged = std::move(set);
        auto *row = new CheckRow(config);
        byLabel->insert(label, row);
        return row;
    }

    // `set` only writes the value; editScreen supplies the screen to write to. The inner lambda
    // captures by reference and so relies on editScreen calling it before returning. The alpha is
    // passed on as well: half-transparent red arrives as 0x80FF0000.
    ColorField *color(const QString &label, std::function<void(ScreenConfig &, Argb)> set) const {
        ColorFieldConfig config;
        config.label = label;
        const QPointer<EffectEditor> guard = editor;
        config.onChanged = [guard, set](const QColor &picked) {
            if (guard) guard->editScreen([&](ScreenConfig &s) { set(s, picked.rgba()); });
        };
        auto *field = new ColorField(config);
        byLabel->insert(label, field);
        return field;
    }

    // Each change the row reports becomes one editScreen call. `step` only configures the row; the
    // setter stores what it is given, so a setter that needs whole numbers has to round for
    // itself, as the font size does.
    SliderRow *slider(const QString &label, double min, double max, double step,
                      std::function<void(ScreenConfig &, double)> set) const {
        SliderRowConfig config;
        config.label = label;
        config.min = min;
        config.max = max;
        config.step = step;
        const QPointer<EffectEditor> guard = editor;
        config.onChanged = [guard, set](double value) {
            if (guard) guard->editScreen([&](ScreenConfig &s) { set(s, value); });
        };
        auto *row = new SliderRow(config);
        byLabel->insert(label, row);
        return row;
    }

    // A wrapping row of choice buttons under an optional small label.
    QWidget *choices(const QString &label, QList<std::pair<QString, QString>> options,
                     std::function<void(const QString &)> choose, QList<ChoiceButton *> *buttons) const {
        // `buttons` is filled in the order of the options and written only during this call; the
        // caller keeps the list and later hands it to showChoices.
        QList<QWidget *> children;
        for (const auto &[key, text] : options) {
            ChoiceButtonConfig config;
            config.label = text;
            config.onPressed = [choose, key] { choose(key); };
            auto *button = new ChoiceButton(config);
            // The key travels with the button, so showChoices can tell which one to select without
            // the option list. The label map uses the visible text instead.
            button->setProperty("choiceKey", key);
            buttons->append(button);
            children.append(button);
            byLabel->insert(text, button);
        }
        auto *row = new InlineControls(children);
        if (label.isEmpty()) return row;
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new AppLabel(label, AppLabel::Tone::Muted, 12));
        column->addWidget(row);
        return box;
    }
};

// Half-typed text such as "-" or "12." would otherwise be replaced by the editor's text in the
// middle of typing. A value that changes elsewhere meanwhile appears at the first refresh after
// the focus has left the field.
void showNumber(NumberField *field, const QString &text) {
    if (field->text() != text && !hasWidgetFocus(field)) field->setText(text);
}

// applyConfig takes a whole config, so the present one is copied and only the value changed;
// building a new one would lose the label and the callback. The other show functions that apply a
// config do the same.
void showCheck(CheckRow *row, bool value) {
    if (row->config().value == value) return;
    CheckRowConfig config = row->config();
    config.value = value;
    row->applyConfig(config);
}

// Goes through fromRgba because a QColor built straight from the number ignores its alpha:
// 0x80FF0000 would show as opaque red.
void showColor(ColorField *field, Argb argb) {
    const QColor color = QColor::fromRgba(argb);
    if (field->config().color == color) return;
    ColorFieldConfig config = field->config();
    config.color = color;
    field->applyConfig(config);
}

// The formatted value travels in the config's `unit` field. Number and text are both compared,
// since a change in either has to reach the row.
void showSlider(SliderRow *row, double value, const QString &text) {
    SliderRowConfig config = row->config();
    if (config.value == value && config.unit == text) return;
    config.value = value;
    config.unit = text;
    row->applyConfig(config);
}

// Selects the button whose `choiceKey` equals `current` and clears the others. Among "horizontal",
// "vertical" and "free", the key "vertical" selects the second button only; an empty key matches
// none and clears all three. Buttons already in the right state are skipped.
void showChoices(const QList<ChoiceButton *> &buttons, const QString &current) {
    for (ChoiceButton *button : buttons) {
        const bool selected = button->property("choiceKey").toString() == current;
        if (button->choice().selected == selected) continue;
        ChoiceButtonConfig config = button->choice();
        config.selected = selected;
        button->applyChoice(config);
    }
}

}  // namespace

// The controls reach the editor in three ways: the two checks and the reset through methods of
// their own, the number fields by key, and shape and bend by writing to the screen in editScreen.
void LedPanelInspector::buildShapeSection(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    // The predicate for widgets that need a current screen. It is also false once the editor is
    // gone. The other sections define the same one for themselves.
    auto has = [guard] { return guard && guard->current(); };
    auto *heading = c.heading(QStringLiteral("位置与形状"));
    column->addWidget(heading);
    auto *free = c.check(QStringLiteral("自由变形"), [guard](bool on) {
        if (guard) guard->setFreeTransform(on);
    });
    auto *handles = c.check(QStringLiteral("显示屏体控制点"), [guard](bool on) {
        if (guard) guard->setShowHandles(on);
    });
    AppButtonConfig reset;
    reset.label = QStringLiteral("重置当前屏体变形");
    reset.variant = ButtonVariant::Outline;
    reset.expand = true;
    reset.onPressed = [guard] {
        if (guard) guard->resetShape();
    };
    auto *resetButton = new AppButton(reset);
    // The label is what the user reads and what control() looks up; the key is what the editor and
    // the sync at the end of this method use. They are unrelated: the width field has the key
    // "sw".
    auto *x = c.number(QStringLiteral("X / px"), QStringLiteral("x"));
    auto *y = c.number(QStringLiteral("Y / px"), QStringLiteral("y"));
    auto *w = c.number(QStringLiteral("宽 / px"), QStringLiteral("sw"));
    auto *h = c.number(QStringLiteral("高 / px"), QStringLiteral("sh"));
    SelectFieldConfig shape;
    shape.label = QStringLiteral("形状");
    for (const ShapeLabel &option : shapeLabels())
        shape.options.append({option.key, option.label, {}});
    // An invalid value, or a key that parseKey does not know, leaves the shape as it is.
    shape.onChanged = [guard](const QVariant &value) {
        if (!guard || !value.isValid()) return;
        if (const auto chosen = parseKey<Shape>(value.toString()))
            guard->editScreen([&](ScreenConfig &s) { s.shape = *chosen; });
    };
    auto *shapeSelect = new SelectField(shape);
    m_byLabel.insert(shape.label, shapeSelect);
    auto *rotation = c.number(QStringLiteral("旋转 / °"), QStringLiteral("rotation"));
    auto *bend = c.slider(QStringLiteral("弧度 / 折角强度"), 0, 1, 0.01, [](ScreenConfig &s, double v) { s.bend = v; });
    // Only the grid counts get a range here. Position, size and rotation go to the editor without
    // a limit set in their fields.
    auto *cols = c.number(QStringLiteral("网格列数"), QStringLiteral("cols"), kMinGrid, kMaxGrid);
    auto *rows = c.number(QStringLiteral("网格行数"), QStringLiteral("rows"), kMinGrid, kMaxGrid);
    // The two checks take a row each: side by side the panel cuts the second
    // label short.
    const QList<QWidget *> widgets{free,         handles,           resetButton,
                                   pairOf(x, y), pairOf(w, h),      pairOf(shapeSelect, rotation),
                                   bend,         pairOf(cols, rows)};
    bind(heading, has);
    // Fields that share a row are bound through that row and not one by one, so both halves of a
    // pair come and go together.
    for (QWidget *widget : widgets) {
        column->addWidget(widget);
        bind(widget, has);
    }
    // One sync serves the whole section. The checks and number texts are asked of the editor and
    // are read without a screen as well; shape and bend are fields of the screen itself, so the
    // null test stands just before them.
    bind(free, {}, [guard, free, handles, x, y, w, h, rotation, cols, rows, shapeSelect, bend] {
        showCheck(free, guard->freeTransform());
        showCheck(handles, guard->showHandles());
        showNumber(x, guard->controlText(QStringLiteral("x")));
        showNumber(y, guard->controlText(QStringLiteral("y")));
        showNumber(w, guard->controlText(QStringLiteral("sw")));
        showNumber(h, guard->controlText(QStringLiteral("sh")));
        showNumber(rotation, guard->controlText(QStringLiteral("rotation")));
        showNumber(cols, guard->controlText(QStringLiteral("cols")));
        showNumber(rows, guard->controlText(QStringLiteral("rows")));
        const ScreenConfig *s = guard->current();
        if (!s) return;
        // The shape is compared and stored as its key, the form in which onChanged gets it back
        // and parses it.
        if (shapeSelect->config().value != QVariant(keyOf(s->shape))) {
            SelectFieldConfig config = shapeSelect->config();
            config.value = keyOf(s->shape);
            shapeSelect->applyConfig(config);
        }
        showSlider(bend, s->bend, formatOutput(QStringLiteral("bend"), s->bend));
    });
}

// The groups are all built once, and each binds its own rows, so a change of content kind swaps
// rows without rebuilding. With Bars on the current screen, the media and font rows are hidden,
// while the content choice, the background colour and the zoom, opacity and brightness sliders
// stay.
void LedPanelInspector::buildContentSection(QVBoxLayout *column) {
    buildContentChoice(column);
    buildMediaControls(column);
    buildTextControls(column);
    buildFontControls(column);
    buildPictureControls(column);
}

void LedPanelInspector::buildContentChoice(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    auto has = [guard] { return guard && guard->current(); };
    auto *heading = c.heading(QStringLiteral("屏内内容"));
    column->addWidget(heading);
    bind(heading, has);

    // Shared with the sync lambda, so the list lives as long as the binding does. choices() gets a
    // plain pointer that it uses only during its call.
    auto contents = std::make_shared<QList<ChoiceButton *>>();
    QWidget *contentRow = c.choices(
        {},
        {{keyOf(ContentKind::Image), QStringLiteral("图片")},
         {keyOf(ContentKind::Video), QStringLiteral("视频")},
         {keyOf(ContentKind::Text), QStringLiteral("文字")},
         {keyOf(ContentKind::Bars), QStringLiteral("彩条")}},
        [guard](const QString &key) {
            // The optional is dereferenced without a test. This holds because the keys above come
            // from keyOf on the same enum and have to parse back; an option with a key from
            // elsewhere would break it.
            if (guard) guard->setContent(*parseKey<ContentKind>(key));
        },
        contents.get());
    column->addWidget(contentRow);
    bind(contentRow, has, [guard, contents] {
        if (const ScreenConfig *s = guard->current()) showChoices(*contents, keyOf(s->content));
    });
}

void LedPanelInspector::buildMediaControls(QVBoxLayout *column) {
    const QPointer<EffectEditor> guard = m_editor;
    // Images and videos share these rows. Text and bars have no media to pick or fit, so the rows
    // are hidden for them.
    auto media = [guard] {
        const ScreenConfig *s = guard ? guard->current() : nullptr;
        return s && (s->content == ContentKind::Image || s->content == ContentKind::Video);
    };
    // The media row: pick (or relink) and remove, with the entry's name.
    SideButtonConfig pick;
    // No handler is set here; the sync below installs it or takes it away, and adjusts the label,
    // at each refresh.
    pick.label = QStringLiteral("上传屏内素材");
    pick.icon = icons::photo;
    auto *pickButton = new SideButton(pick);
    m_byLabel.insert(QStringLiteral("屏内素材"), pickButton);
    AppIconButtonConfig unset;
    unset.icon = icons::x;
    unset.tooltip = QStringLiteral("移除屏内素材");
    // Clears only the screen's reference to the media. The entry in media() is not touched here.
    unset.onPressed = [guard] {
        if (guard) guard->editScreen([](ScreenConfig &s) { s.resource.reset(); });
    };
    auto *removeButton = new AppIconButton(unset);
    auto *mediaHint = hintLabel({});
    auto *mediaBox = new QWidget;
    auto *mediaColumn = new QVBoxLayout(mediaBox);
    mediaColumn->setContentsMargins(0, 0, 0, 0);
    mediaColumn->setSpacing(6);
    auto *mediaRow = new QHBoxLayout;
    mediaRow->setSpacing(4);
    mediaRow->addWidget(pickButton, 1);
    mediaRow->addWidget(removeButton);
    mediaColumn->addLayout(mediaRow);
    mediaColumn->addWidget(mediaHint);
    column->addWidget(mediaBox);
    bind(mediaBox, media, [guard, pickButton, removeButton, mediaHint] {
        const ScreenConfig *s = guard->current();
        // The entry is null both when the screen has no resource and when media() does not find
        // it. Either way the remove button and the name are hidden.
        const MediaEntry *entry = s->resource ? guard->media().find(*s->resource) : nullptr;
        const bool pending = guard->isPending(s->resource);
        SideButtonConfig config = pickButton->side();
        // Pending is tested first, so relinking wins over replacing. A pending entry named a.mp4
        // gives "重新关联素材" with the hint "待关联 · a.mp4"; a linked one gives "更换屏内素材" and just
        // "a.mp4".
        const QString label = pending  ? QStringLiteral("重新关联素材")
                              : !entry ? QStringLiteral("上传屏内素材")
                                       : QStringLiteral("更换屏内素材");
        // Picking is withheld while a media read is pending or either kind of export runs, so this
        // button cannot start a change of media in the meantime.
        const bool canPick = guard->pendingReads() == 0 && !guard->exporting() && !guard->exportingPng();
        // Two std::function objects cannot be compared, so only the presence of a handler is
        // checked against `canPick`. That is enough, because the handler installed here is the
        // same each time.
        if (config.label != label || bool(config.onPressed) != canPick) {
            config.label = label;
            config.onPressed = canPick ? std::function<void()>([guard] {
                if (guard) runDetached(guard->pickMedia(), "Could not pick the screen's media: ");
            })
                                       : std::function<void()>();
            pickButton->applySide(config);
        }
        removeButton->setVisible(entry != nullptr);
        const QString hint = !entry ? QString() : pending ? QStringLiteral("待关联 · ") + entry->name : entry->name;
        if (mediaHint->text() != hint) mediaHint->setText(hint);
        mediaHint->setVisible(entry != nullptr);
    });

    SelectFieldConfig fit;
    fit.label = QStringLiteral("填充方式");
    fit.options = {{keyOf(Fit::Cover), QStringLiteral("等比铺满"), {}},
                   {keyOf(Fit::Contain), QStringLiteral("完整显示"), {}},
                   {keyOf(Fit::Stretch), QStringLiteral("拉伸"), {}}};
    // Treats invalid values and unknown keys like the shape select does: the screen keeps its
    // present fit.
    fit.onChanged = [guard](const QVariant &value) {
        if (!guard || !value.isValid()) return;
        if (const auto chosen = parseKey<Fit>(value.toString()))
            guard->editScreen([&](ScreenConfig &s) { s.fit = *chosen; });
    };
    auto *fitSelect = new SelectField(fit);
    m_byLabel.insert(fit.label, fitSelect);
    column->addWidget(fitSelect);
    bind(fitSelect, media, [guard, fitSelect] {
        const QVariant value = keyOf(guard->current()->fit);
        if (fitSelect->config().value == value) return;
        SelectFieldConfig config = fitSelect->config();
        config.value = value;
        fitSelect->applyConfig(config);
    });
}

void LedPanelInspector::buildTextControls(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    auto has = [guard] { return guard && guard->current(); };
    auto text = [guard] { return guard && guard->current() && guard->current()->content == ContentKind::Text; };
    auto *textColor = c.color(QStringLiteral("文字颜色"), [](ScreenConfig &s, Argb v) { s.textColor = v; });
    auto *background = c.color(QStringLiteral("背景颜色"), [](ScreenConfig &s, Argb v) { s.textBackground = v; });
    column->addWidget(pairOf(textColor, background));
    // The two colours follow different rules: the text colour shows only for text content, the
    // background for each kind. While the text colour is hidden, the background takes the full
    // width. The row, reached as the parent that pairOf gave the field, is hidden only without a
    // screen.
    bind(textColor, text, [guard, textColor] { showColor(textColor, guard->current()->textColor); });
    bind(background, has, [guard, background] { showColor(background, guard->current()->textBackground); });
    bind(textColor->parentWidget(), has);

    AppTextFieldConfig shown;
    shown.label = QStringLiteral("显示文字");
    shown.maxLines = 3;
    shown.maxLength = 2000;
    shown.onChanged = [guard](const QString &value) {
        if (guard) guard->setScreenText(value);
    };
    auto *textField = new AppTextField(shown);
    // setScreenText takes no key, so the key of the run is given by hand. It has to be the same
    // "text" that the sync below reads.
    endEditsOnLeave(textField, guard, QStringLiteral("text"));
    m_byLabel.insert(shown.label, textField);
    column->addWidget(textField);
    // The same focus rule as in showNumber, written out because this is a plain AppTextField and
    // not a NumberField.
    bind(textField, text, [guard, textField] {
        const QString value = guard->controlText(QStringLiteral("text"));
        if (textField->text() != value && !hasWidgetFocus(textField)) textField->setText(value);
    });

    auto aligns = std::make_shared<QList<ChoiceButton *>>();
    QWidget *alignRow = c.choices(
        QStringLiteral("水平对齐"),
        {{keyOf(TextAlign::Left), QStringLiteral("左对齐")},
         {keyOf(TextAlign::Center), QStringLiteral("居中")},
         {keyOf(TextAlign::Right), QStringLiteral("右对齐")},
         {keyOf(TextAlign::Justify), QStringLiteral("两端对齐")}},
        [guard](const QString &key) {
            // Dereferenced without a test as in buildContentChoice, and on the same condition: the
            // keys of this row and the two below come from keyOf.
            if (guard) guard->editScreen([&](ScreenConfig &s) { s.textAlign = *parseKey<TextAlign>(key); });
        },
        aligns.get());
    auto verticals = std::make_shared<QList<ChoiceButton *>>();
    QWidget *verticalRow = c.choices(
        QStringLiteral("垂直对齐"),
        {{keyOf(TextVerticalAlign::Top), QStringLiteral("顶部")},
         {keyOf(TextVerticalAlign::Middle), QStringLiteral("居中")},
         {keyOf(TextVerticalAlign::Bottom), QStringLiteral("底部")}},
        [guard](const QString &key) {
            if (guard)
                guard->editScreen([&](ScreenConfig &s) { s.textVerticalAlign = *parseKey<TextVerticalAlign>(key); });
        },
        verticals.get());
    auto scrolls = std::make_shared<QList<ChoiceButton *>>();
    QWidget *scrollRow = c.choices(
        QStringLiteral("滚动特效"),
        {{keyOf(TextScroll::Fixed), QStringLiteral("固定")},
         {keyOf(TextScroll::Forward), QStringLiteral("向前滚动循环")},
         {keyOf(TextScroll::Backward), QStringLiteral("向后滚动循环")}},
        [guard](const QString &key) {
            if (guard) guard->editScreen([&](ScreenConfig &s) { s.textScroll = *parseKey<TextScroll>(key); });
        },
        scrolls.get());
    // The direction comes from the scroll choice, so the speed needs no negative half; 0 is a
    // permitted value.
    auto *speed = c.number(QStringLiteral("滚动速度 / px·s⁻¹"), QStringLiteral("textSpeed"), 0, 600);
    // The casts are needed in these loops because a braced list in a range-for must deduce a
    // single element type, and NumberField * next to QWidget * would not compile.
    for (QWidget *widget : {alignRow, verticalRow, scrollRow, static_cast<QWidget *>(speed)})
        column->addWidget(widget);
    bind(alignRow, text, [guard, aligns] { showChoices(*aligns, keyOf(guard->current()->textAlign)); });
    bind(verticalRow, text,
         [guard, verticals] { showChoices(*verticals, keyOf(guard->current()->textVerticalAlign)); });
    bind(scrollRow, text, [guard, scrolls] { showChoices(*scrolls, keyOf(guard->current()->textScroll)); });
    // With Fixed the field stays visible but disabled, so the stored speed can still be read and
    // is there again when a scrolling mode is chosen.
    bind(speed, text, [guard, speed] {
        const bool enabled = guard->current()->textScroll != TextScroll::Fixed;
        if (speed->config().enabled != enabled) {
            NumberFieldConfig config = speed->config();
            config.enabled = enabled;
            speed->applyConfig(config);
        }
        showNumber(speed, guard->controlText(QStringLiteral("textSpeed")));
    });
}

// The font size has several controls on one value: the buttons call fontStep, the slider writes
// through editScreen. They do not update each other; the refresh bound to `fontBox` writes the new
// size to the label and the slider.
void LedPanelInspector::buildFontControls(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    auto text = [guard] { return guard && guard->current() && guard->current()->content == ContentKind::Text; };
    // "字号": −, the value, + and the slider below.
    AppIconButtonConfig smaller;
    smaller.icon = kMinus;
    smaller.tooltip = QStringLiteral("减小字号");
    smaller.onPressed = [guard] {
        if (guard) guard->fontStep(-2);
    };
    // Starts as a copy and replaces icon, tooltip and handler. Any further setting given to
    // `smaller` above would carry over to this button too.
    AppIconButtonConfig larger = smaller;
    larger.icon = icons::plus;
    larger.tooltip = QStringLiteral("增大字号");
    larger.onPressed = [guard] {
        if (guard) guard->fontStep(2);
    };
    auto *fontValue = new AppLabel(QString(), AppLabel::Tone::Foreground, 13);
    fontValue->setAlignment(Qt::AlignCenter);
    // The minimum width keeps the two buttons from shifting when the text gains or loses a digit,
    // as long as it fits in that width.
    fontValue->setMinimumWidth(44);
    auto *fontBox = new QWidget;
    auto *fontRow = new QHBoxLayout(fontBox);
    fontRow->setContentsMargins(0, 0, 0, 0);
    fontRow->addWidget(new AppLabel(QStringLiteral("字号"), AppLabel::Tone::Muted, 12), 1);
    fontRow->addWidget(new AppIconButton(smaller));
    fontRow->addWidget(fontValue);
    fontRow->addWidget(new AppIconButton(larger));
    // The size is rounded before it is stored, so 36.6 becomes 37. The label is empty because the
    // row above already carries the caption.
    auto *fontSlider = c.slider(QString(), 1, 200, 1,
                                [](ScreenConfig &s, double v) { s.fontSizePercent = std::round(v); });
    auto *fontHint = hintLabel(QStringLiteral("字号百分比以屏体高度为基准；文字放不下时自动缩小，多行文字支持换行。"));
    auto *angle = c.slider(QStringLiteral("水平角度"), -180, 180, 0.5,
                           [](ScreenConfig &s, double v) { s.textAngle = v; });
    for (QWidget *widget :
         {fontBox, static_cast<QWidget *>(fontSlider), static_cast<QWidget *>(fontHint), static_cast<QWidget *>(angle)})
        column->addWidget(widget);
    // The slider is given an empty text because the formatted size already stands between the
    // buttons.
    bind(fontBox, text, [guard, fontValue, fontSlider] {
        const double size = guard->current()->fontSizePercent;
        const QString value = formatOutput(QStringLiteral("fontSizePercent"), size);
        if (fontValue->text() != value) fontValue->setText(value);
        showSlider(fontSlider, size, {});
    });
    // The slider needs no callback of its own, as the one on `fontBox` sets it, and the hint is
    // fixed text. Both use the same predicate as `fontBox`, so the group shows and hides as one.
    bind(fontSlider, text);
    bind(fontHint, text);
    bind(angle, text, [guard, angle] {
        const double value = guard->current()->textAngle;
        showSlider(angle, value, formatOutput(QStringLiteral("textAngle"), value));
    });
}

// Zoom, opacity and brightness are offered for each content kind, the deformation check for text
// only. The opacity slider reaches 0, whereas zoom and brightness stop above it, at 0.2 and 0.1.
void LedPanelInspector::buildPictureControls(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    auto has = [guard] { return guard && guard->current(); };
    auto text = [guard] { return guard && guard->current() && guard->current()->content == ContentKind::Text; };
    auto *zoom = c.slider(QStringLiteral("内容缩放"), 0.2, 3, 0.01,
                          [](ScreenConfig &s, double v) { s.contentZoom = v; });
    auto *opacity = c.slider(QStringLiteral("画面不透明度"), 0, 1, 0.01,
                             [](ScreenConfig &s, double v) { s.opacity = v; });
    auto *brightness = c.slider(QStringLiteral("亮度"), 0.1, 2, 0.01,
                                [](ScreenConfig &s, double v) { s.brightness = v; });
    auto *follow = c.check(QStringLiteral("画面变形（跟随屏体）"), [guard](bool on) {
        if (guard) guard->editScreen([on](ScreenConfig &s) { s.textFollowShape = on; });
    });
    for (QWidget *widget : {static_cast<QWidget *>(zoom), static_cast<QWidget *>(opacity),
                            static_cast<QWidget *>(brightness), static_cast<QWidget *>(follow)})
        column->addWidget(widget);
    // One callback sets three sliders; the bindings of opacity and brightness below only control
    // visibility. This depends on the three sharing one predicate: if zoom got a narrower one, the
    // other two would no longer be synced while zoom is hidden.
    bind(zoom, has, [guard, zoom, opacity, brightness] {
        const ScreenConfig *s = guard->current();
        showSlider(zoom, s->contentZoom, formatOutput(QStringLiteral("contentZoom"), s->contentZoom));
        showSlider(opacity, s->opacity, formatOutput(QStringLiteral("opacity"), s->opacity));
        showSlider(brightness, s->brightness, formatOutput(QStringLiteral("brightness"), s->brightness));
    });
    bind(opacity, has);
    bind(brightness, has);
    bind(follow, text, [guard, follow] { showCheck(follow, guard->current()->textFollowShape); });
}

void LedPanelInspector::buildBorderSection(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    auto has = [guard] { return guard && guard->current(); };
    auto *heading = c.heading(QStringLiteral("包边与阴影"));
    auto *border = c.number(QStringLiteral("包边 / px"), QStringLiteral("border"));
    auto *borderColor = c.color(QStringLiteral("包边颜色"), [](ScreenConfig &s, Argb v) { s.borderColor = v; });
    auto *shadow = c.check(QStringLiteral("显示屏体投影"), [guard](bool on) {
        if (guard) guard->editScreen([on](ScreenConfig &s) { s.shadow = on; });
    });
    auto *row = pairOf(border, borderColor);
    // Number and colour are bound through their common row, so neither needs a visibility rule of
    // its own.
    for (QWidget *widget : {heading, row, static_cast<QWidget *>(shadow)}) {
        column->addWidget(widget);
        bind(widget, has);
    }
    // Has no predicate because the row's binding above already hides the field. It therefore runs
    // without a screen too: the border text is read first, and the null test guards the values
    // taken from the screen.
    bind(border, {}, [guard, border, borderColor, shadow] {
        showNumber(border, guard->controlText(QStringLiteral("border")));
        const ScreenConfig *s = guard->current();
        if (!s) return;
        showColor(borderColor, s->borderColor);
        showCheck(shadow, s->shadow);
    });
    // The dividers of the tab go with their sections.
    for (int i = 0; i < column->count(); ++i) {
        // widget() is null for nested layouts and spacers; qobject_cast passes the null on, so
        // those items are skipped.
        if (auto *line = qobject_cast<DividerLine *>(column->itemAt(i)->widget())) bind(line, has);
    }
}

// Everything in this section belongs to the current screen, including the hint and the closing
// divider. Without a screen they are all hidden and the tab begins with the custom annotations.
void LedPanelInspector::buildDimensionSection(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    auto has = [guard] { return guard && guard->current(); };
    auto *heading = c.heading(QStringLiteral("屏体尺寸标注"));
    auto *dimensions = c.check(QStringLiteral("显示屏体尺寸标注"), [guard](bool on) {
        if (guard) guard->editScreen([on](ScreenConfig &s) { s.dimensions = on; });
    });
    // The size in millimetres has keys of its own, apart from the pixel size under "sw" and "sh"
    // in the shape section, so editing one field does not address the other value.
    auto *pw = c.number(QStringLiteral("实际宽 / mm"), QStringLiteral("physicalW"));
    auto *ph = c.number(QStringLiteral("实际高 / mm"), QStringLiteral("physicalH"));
    auto *color = c.color(QStringLiteral("标注颜色"), [](ScreenConfig &s, Argb v) { s.annotationColor = v; });
    auto *size = c.number(QStringLiteral("字号 / px"), QStringLiteral("annotationSize"));
    auto *hint = hintLabel(QStringLiteral("物理尺寸仅用于标注，不改变画面中的屏体大小。"));
    auto *divider = new DividerLine;
    for (QWidget *widget : {heading, static_cast<QWidget *>(dimensions), pairOf(pw, ph), pairOf(color, size),
                            static_cast<QWidget *>(hint), static_cast<QWidget *>(divider)}) {
        column->addWidget(widget);
        bind(widget, has);
    }
    // A second binding for the check: the loop above sets its visibility, this one syncs the
    // section. Both use the same predicate, so their order does not matter.
    bind(dimensions, has, [guard, dimensions, pw, ph, color, size] {
        showNumber(pw, guard->controlText(QStringLiteral("physicalW")));
        showNumber(ph, guard->controlText(QStringLiteral("physicalH")));
        showNumber(size, guard->controlText(QStringLiteral("annotationSize")));
        const ScreenConfig *s = guard->current();
        if (!s) return;
        showCheck(dimensions, s->dimensions);
        showColor(color, s->annotationColor);
    });
}

// Nothing in this section asks for a current screen. The label text and the drawing mode are read
// from and sent to the editor itself and not to a ScreenConfig, so the controls stay visible and
// usable without one.
void LedPanelInspector::buildAnnotationSection(QVBoxLayout *column) {
    Controls c{m_editor, &m_byLabel};
    const QPointer<EffectEditor> guard = m_editor;
    column->addWidget(c.heading(QStringLiteral("自定义标注")));
    AppTextFieldConfig label;
    label.label = QStringLiteral("标注文字");
    label.maxLength = 80;
    label.onChanged = [guard](const QString &text) {
        if (guard) guard->setControlText(QStringLiteral("annotationText"), text);
    };
    auto *labelField = new AppTextField(label);
    m_byLabel.insert(label.label, labelField);
    column->addWidget(labelField);
    bind(labelField, {}, [guard, labelField] {
        const QString value = guard->controlText(QStringLiteral("annotationText"));
        if (labelField->text() != value && !hasWidgetFocus(labelField)) labelField->setText(value);
    });
    auto modes = std::make_shared<QList<ChoiceButton *>>();
    QWidget *modeRow = c.choices(
        {},
        {{QStringLiteral("horizontal"), QStringLiteral("横向")},
         {QStringLiteral("vertical"), QStringLiteral("纵向")},
         {QStringLiteral("free"), QStringLiteral("自由")}},
        [guard](const QString &key) {
            if (!guard) return;
            // Any key other than the first two means Free. The sync below holds the reverse
            // mapping, so a new mode has to be added to the options, here and there.
            guard->setAnnotationMode(key == QLatin1String("horizontal") ? AnnotationMode::Horizontal
                                     : key == QLatin1String("vertical") ? AnnotationMode::Vertical
                                                                        : AnnotationMode::Free);
        },
        modes.get());
    column->addWidget(modeRow);
    AppButtonConfig clear;
    clear.label = QStringLiteral("清空自定义标注");
    clear.variant = ButtonVariant::Outline;
    clear.expand = true;
    clear.onPressed = [guard] {
        if (guard) guard->clearAnnotations();
    };
    column->addWidget(new AppButton(clear));
    // Starts empty; the refresh bound to the mode row fills it, as its text depends on whether a
    // mode is active.
    auto *hint = hintLabel({});
    column->addWidget(hint);
    bind(modeRow, {}, [guard, modes, hint] {
        // Having no mode is a state of its own: it gives an empty key, which matches no button, so
        // all are cleared and the hint asks for a direction. Vertical gives "vertical", which
        // selects only "纵向" and switches the hint to the drawing instructions.
        const auto mode = guard->annotationMode();
        const QString key = !mode                                 ? QString()
                            : *mode == AnnotationMode::Horizontal ? QStringLiteral("horizontal")
                            : *mode == AnnotationMode::Vertical   ? QStringLiteral("vertical")
                                                                  : QStringLiteral("free");
        showChoices(*modes, key);
        const QString text = mode ? QStringLiteral("标注模式：在画布拖动绘制，Esc 取消。")
                                  : QStringLiteral("选择方向后，在画布按住并拖到终点。");
        if (hint->text() != text) hint->setText(text);
    });
}

}  // namespace effect
