/*
 * Builds the appearance dialog and keeps its controls in step with an AppearanceHolder. Data runs
 * in a circle: a press copies the holder's value, alters one field and hands the copy to the
 * owner's callback; when the holder then emits changed, refresh repaints the cards and swatches
 * from it. The controls never mark themselves selected, so a change the owner ignores leaves the
 * dialog as it was. WrapRow and AccentSection compute their own geometry because their height
 * depends on their width. The custom accent takes a detour through a second dialog, awaited in a
 * coroutine.
 */
#include "app/settings/appearance_dialog.h"

#include "app/async/task_runner.h"
#include "app/settings/appearance_preview.h"
#include "app/settings/settings_parts.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/color_picker.h"
#include "app/widgets/section_heading.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Cards and previews are created in this order, and refresh pairs them with these modes by index.
constexpr AppearanceMode kModes[] = {AppearanceMode::System, AppearanceMode::Light, AppearanceMode::Dark};
constexpr int kCardGap = 10;
constexpr int kSwatchSize = 38;
constexpr int kSwatchGap = 8;
// makeModeCard builds the card with these three values and cardHeight adds them up, so a new
// element in the card must be counted in both.
constexpr int kCardPadding = 8;
constexpr int kCardLabelHeight = 20;
constexpr int kCardSpacing = 6;

// Two absent colours are equal. Present ones are compared as 8-bit RGBA, so alpha counts, but a
// difference in colour model or finer precision does not.
bool sameColor(const std::optional<QColor> &a, const std::optional<QColor> &b) {
    return a.has_value() == b.has_value() && (!a || a->rgba() == b->rgba());
}

// Lays its children out as a wrapping row: `perRow(width)` items of equal
// width per row (0: each at its own size hint), `gap` apart in both
// directions, aligned to the start.
class WrapRow : public QWidget {
public:
    WrapRow(int gap, std::function<int(int)> perRow, std::function<int(int)> itemHeight, QWidget *parent = nullptr)
        : QWidget(parent), m_gap(gap), m_perRow(std::move(perRow)), m_itemHeight(std::move(itemHeight)) {
        // The policy flag and hasHeightForWidth tell the parent layout to ask for a height that
        // fits the width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The row becomes the item's parent and owner. The item gets its geometry only at the next
    // resize, so add items before the row is laid out.
    void addItem(QWidget *item) {
        item->setParent(this);
        m_items << item;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Measures and, with apply set, also positions. One routine does both so that the height
    // promised to the layout matches the rows really placed.
    int place(int width, bool apply) const {
        const int count = static_cast<int>(m_items.size());
        if (count == 0) return 0;
        const int perRow = std::max(1, m_perRow(width));
        // Gaps lie only between items: at width 336 with three columns and a gap of 10, each gets
        // (336 - 20) / 3 = 105, and the leftover pixel stays at the right edge.
        const int itemWidth = std::max(1, (width - (perRow - 1) * m_gap) / perRow);
        const int itemHeight = m_itemHeight(itemWidth);
        for (int i = 0; i < count && apply; ++i) {
            const int row = i / perRow;
            const int column = i % perRow;
            m_items[i]->setGeometry(column * (itemWidth + m_gap), row * (itemHeight + m_gap), itemWidth, itemHeight);
        }
        // Rounds up, so three cards in two columns need (3 + 1) / 2 = 2 rows.
        const int rows = (count + perRow - 1) / perRow;
        return rows * itemHeight + (rows - 1) * m_gap;
    }

    int m_gap;
    std::function<int(int)> m_perRow;
    std::function<int(int)> m_itemHeight;
    QList<QWidget *> m_items;
};

// The accent section: the heading "强调色" beside the swatches (aligned to
// the end) when there is room for both, else the swatches below it.
class AccentSection : public QWidget {
public:
    // Eight swatches take 8 × 38 + 7 × 8 = 360 pixels. With the 16-pixel gap, this width leaves 62
    // for the heading, so adding a preset means checking this number again.
    static constexpr int kOneRowWidth = 438;

    AccentSection(QWidget *heading, QList<QWidget *> swatches, QWidget *parent = nullptr)
        : QWidget(parent), m_heading(heading), m_swatches(std::move(swatches)) {
        heading->setParent(this);
        for (QWidget *swatch : m_swatches)
            swatch->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {kOneRowWidth, heightForWidth(kOneRowWidth)}; }
    QSize minimumSizeHint() const override { return {kSwatchSize, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // As in WrapRow, measuring and placing share one calculation. A width of kOneRowWidth or more
    // gives a single row as high as a swatch; a smaller one puts the heading on top.
    int place(int width, bool apply) const {
        const int count = static_cast<int>(m_swatches.size());
        const int headingHeight = m_heading->sizeHint().height();
        const int swatchesWidth = count * kSwatchSize + (count - 1) * kSwatchGap;
        if (width >= kOneRowWidth) {
            if (apply) {
                m_heading->setGeometry(0, (kSwatchSize - headingHeight) / 2, width - swatchesWidth - 16, headingHeight);
                for (int i = 0; i < count; ++i)
                    m_swatches[i]->setGeometry(width - swatchesWidth + i * (kSwatchSize + kSwatchGap), 0, kSwatchSize,
                                               kSwatchSize);
            }
            return kSwatchSize;
        }
        // The last swatch in a row needs no gap after it, hence the gap added to the width: 280
        // gives 288 / 46 = 6 per row, so eight swatches wrap into two rows. Below 38 pixels the
        // division gives 0 and is raised to 1.
        const int perRow = std::max(1, (width + kSwatchGap) / (kSwatchSize + kSwatchGap));
        const int top = headingHeight + 10;
        for (int i = 0; i < count && apply; ++i)
            m_swatches[i]->setGeometry((i % perRow) * (kSwatchSize + kSwatchGap),
                                       top + (i / perRow) * (kSwatchSize + kSwatchGap), kSwatchSize, kSwatchSize);
        if (apply) m_heading->setGeometry(0, 0, width, headingHeight);
        const int rows = (count + perRow - 1) / perRow;
        return top + rows * kSwatchSize + (rows - 1) * kSwatchGap;
    }

    QWidget *m_heading;
    QList<QWidget *> m_swatches;
};

// The swatch's 30-pixel circle: its colour, a 1-pixel ring in the foreground
// colour when selected or empty, and a check mark (selected) or the picker
// icon (no colour).
class SwatchCircle : public QWidget {
public:
    explicit SwatchCircle(QWidget *parent = nullptr) : QWidget(parent) {
        // Lets presses through to the button that contains the circle.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(30, 30);
    }
    void setSwatch(std::optional<QColor> color, bool selected) {
        // refresh calls this for every swatch on each change; only those that really differ are
        // repainted.
        if (sameColor(color, m_color) && selected == m_selected) return;
        m_color = color;
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = ThemeHost::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-pixel pen on whole pixels and keeps the ring inside
        // the widget.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(m_selected || !m_color ? QPen(theme.colors.foreground, 1) : QPen(Qt::transparent, 1));
        painter.setBrush(m_color ? QBrush(*m_color) : QBrush(Qt::NoBrush));
        painter.drawEllipse(circle);
        if (m_selected) {
            // The check mark must stand out on the swatch's own colour, so it is black on lighter
            // colours and white on darker ones. The card colour is only a stand-by for the
            // luminance call, since without a swatch colour the foreground is painted instead.
            const QColor mark = relativeLuminance(m_color.value_or(theme.colors.card)) > 0.18 ? Qt::black : Qt::white;
            paintIcon(painter, QRectF(rect()), icons::check, 16, m_color ? mark : theme.colors.foreground);
        } else if (!m_color) {
            paintIcon(painter, QRectF(rect()), icons::colorPicker, 16, theme.colors.foreground);
        }
    }

private:
    std::optional<QColor> m_color;
    bool m_selected = false;
};

// WrapRow calls this with the width of one card. A 105-pixel card leaves 89 for the preview, whose
// height follows from its aspect ratio; padding, spacing and label add 16 + 6 + 20 = 42.
int cardHeight(int cardWidth) {
    const int previewWidth = cardWidth - 2 * kCardPadding;
    return 2 * kCardPadding + qRound(previewWidth / AppearancePreview::kAspectRatio) + kCardSpacing + kCardLabelHeight;
}

}  // namespace

// The state object is not deleted here: its constructor makes it a child of the route, which owns
// it.
QWidget *AppearanceDialog::build(DialogRoute *route, AppearanceHolder *holder, ChangeCallback onChange) {
    auto *state = new AppearanceDialog(route, holder, std::move(onChange));
    return state->buildDialog();
}

// Gives null when the widget is in no route or its route holds no appearance state. Only direct
// children are searched, because that is where the constructor puts the state.
AppearanceDialog *AppearanceDialog::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    return route ? route->findChild<AppearanceDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

AppearanceDialog::AppearanceDialog(DialogRoute *route, AppearanceHolder *holder, ChangeCallback onChange)
    : QObject(route), m_route(route), m_holder(holder), m_onChange(std::move(onChange)) {
    if (holder) connect(holder, &AppearanceHolder::changed, this, &AppearanceDialog::refresh);
}

// Tests both cases, as a finished route can still exist as an object for a while.
bool AppearanceDialog::shown() const { return m_route && !m_route->isFinished(); }

// Having no accent is not custom. A picked colour that equals a preset is not custom either, so
// refresh then marks the preset.
bool AppearanceDialog::isCustomAccent(const std::optional<QColor> &accent) {
    if (!accent) return false;
    for (const AccentPreset &preset : accentPresets())
        if (sameColor(preset.color, accent)) return false;
    return true;
}

// Also appends the preview to m_previews, so it must run once per mode, in the order of kModes.
AppButton *AppearanceDialog::makeModeCard(AppearanceMode mode) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCardSpacing);
    auto *preview = new AppearancePreview;
    column->addWidget(preview, 1);
    auto *labelRow = new QWidget;
    labelRow->setFixedHeight(kCardLabelHeight);
    auto *labelLayout = new QHBoxLayout(labelRow);
    labelLayout->setContentsMargins(2, 0, 2, 0);
    labelLayout->setSpacing(4);
    auto *label = new AppLabel(appearanceModeLabel(mode), AppLabel::Tone::Foreground, 13);
    // refresh finds the label and the check mark by these object names; rename them in both
    // places.
    label->setObjectName(QStringLiteral("modeLabel"));
    labelLayout->addWidget(label, 1);
    auto *check = new GlyphIcon(icons::check, 14, false);
    check->setObjectName(QStringLiteral("modeCheck"));
    labelLayout->addWidget(check);
    column->addWidget(labelRow);
    // Presses on the label row must reach the button. The casts give the braced list a single
    // element type.
    for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(check), labelRow})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    AppButtonConfig config;
    config.content = content;
    config.variant = ButtonVariant::Outline;
    config.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    config.accessibleName = appearanceModeLabel(mode);
    config.selected = false;
    config.onPressed = [this, mode] {
        if (!m_holder) return;
        // Reads the holder at the time of the press and replaces only the mode, so the current
        // accent is kept.
        Appearance next = m_holder->value();
        next.mode = mode;
        change(next);
    };
    m_previews << preview;
    return new AppButton(config);
}

// An empty colour does not by itself mean the custom swatch: a preset may have none, and pressing
// it clears the accent. With custom set, the colour is ignored.
AppButton *AppearanceDialog::makeSwatch(const QString &label, std::optional<QColor> color, bool custom) {
    AppButtonConfig config;
    config.content = new SwatchCircle;
    config.variant = ButtonVariant::Ghost;
    config.padding = QMargins(4, 4, 4, 4);
    config.minWidth = kSwatchSize;
    config.minHeight = kSwatchSize;
    config.toolTip = label;
    config.accessibleName = label;
    config.selected = false;
    if (custom) {
        // A press handler cannot await, so the coroutine is started detached.
        config.onPressed = [this] { runDetached(pickAccent(), "Could not pick an accent: "); };
    } else {
        config.onPressed = [this, color] {
            if (!m_holder) return;
            Appearance next = m_holder->value();
            next.accent = color;
            change(next);
        };
    }
    auto *swatch = new AppButton(config);
    // AccentSection places swatches on a grid of exactly this size.
    swatch->setFixedSize(kSwatchSize, kSwatchSize);
    return swatch;
}

QWidget *AppearanceDialog::buildDialog() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SectionHeading(QStringLiteral("颜色模式")));
    // Three columns from 336 pixels, where a card is 105 wide; below that two columns, with the
    // third card on a second row.
    auto *cards = new WrapRow(kCardGap, [](int width) { return width >= 336 ? 3 : 2; }, cardHeight);
    for (AppearanceMode mode : kModes) {
        AppButton *card = makeModeCard(mode);
        m_cards << card;
        cards->addItem(card);
    }
    column->addWidget(cards);
    column->addWidget(new DividerLine);
    QList<QWidget *> swatches;
    for (const AccentPreset &preset : accentPresets()) {
        m_swatches << makeSwatch(preset.label, preset.color, false);
        swatches << m_swatches.last();
    }
    // The custom swatch must come last: refresh recognises it by an index equal to the number of
    // presets.
    m_swatches << makeSwatch(QStringLiteral("自定强调色"), std::nullopt, true);
    swatches << m_swatches.last();
    column->addWidget(new AccentSection(new SectionHeading(QStringLiteral("强调色")), swatches));

    AppDialogConfig config;
    config.title = QStringLiteral("外观");
    config.body = body;
    config.closable = true;
    config.minWidth = 280;
    config.maxWidth = 560;
    m_dialog = new AppDialog(config);
    // Must follow the assignment of m_dialog, since refresh returns at once while that is null.
    refresh();
    return m_dialog;
}

// Recomputes every control from the holder's value instead of tracking what changed, so it can run
// any number of times.
void AppearanceDialog::refresh() {
    if (!m_dialog || !m_holder) return;
    const Appearance value = m_holder->value();
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const bool selected = kModes[i] == value.mode;
        // Starts from the button's present configuration so that content, handler and sizes carry
        // over.
        AppButtonConfig config = m_cards[i]->config();
        config.variant = selected ? ButtonVariant::Secondary : ButtonVariant::Outline;
        config.selected = selected;
        m_cards[i]->applyConfig(std::move(config));
        // Each preview keeps its own mode, but all of them show the current accent.
        m_previews[i]->setAppearance(kModes[i], value.accent);
        if (auto *label = m_cards[i]->findChild<AppLabel *>(QStringLiteral("modeLabel"))) {
            QFont font = label->font();
            font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
            label->setFont(font);
        }
        if (auto *check = m_cards[i]->findChild<GlyphIcon *>(QStringLiteral("modeCheck"))) check->setVisible(selected);
    }
    const bool custom = isCustomAccent(value.accent);
    const QList<AccentPreset> &presets = accentPresets();
    // Stands in for a preset without a colour. It is taken from the light theme whatever mode is
    // active.
    const QColor themePrimary = appLightTheme().colors.primary;
    for (qsizetype i = 0; i < m_swatches.size(); ++i) {
        const bool isCustomSwatch = i == presets.size();
        std::optional<QColor> shownColor;
        bool selected = false;
        if (isCustomSwatch) {
            selected = custom;
            // Without a custom accent the colour stays empty, which makes the circle draw the
            // picker icon.
            if (custom) shownColor = value.accent;
        } else {
            selected = sameColor(presets[i].color, value.accent);
            shownColor = presets[i].color.value_or(themePrimary);
        }
        AppButtonConfig config = m_swatches[i]->config();
        config.selected = selected;
        m_swatches[i]->applyConfig(config);
        // SwatchCircle has no Q_OBJECT macro, so qobject_cast is not available for it.
        if (auto *circle = dynamic_cast<SwatchCircle *>(m_swatches[i]->config().content))
            circle->setSwatch(shownColor, selected);
    }
}

void AppearanceDialog::change(const Appearance &value) {
    // The owner's callback may destroy this object and m_onChange with it; the local copy keeps
    // the function alive until the call returns.
    const ChangeCallback callback = m_onChange;
    if (callback) callback(value);
}

QCoro::Task<> AppearanceDialog::pickAccent() {
    if (!m_route || !m_holder) co_return;
    // The dialog can be destroyed while the picker is open, so after the await members are reached
    // only through this pointer.
    QPointer<AppearanceDialog> self(this);
    const Appearance current = m_holder->value();
    const QColor start = current.accent.value_or(ThemeHost::themeOf(m_dialog).colors.primary);
    const std::optional<QColor> picked =
        co_await showAppDialog<QColor>(m_route, [start](DialogRoute *route) -> QWidget * {
            ColorPickerConfig pickerConfig;
            pickerConfig.color = start;
            pickerConfig.showOpacity = false;
            // Confirming closes the picker's route with the colour, which becomes the result of
            // the await.
            pickerConfig.onConfirm = [route](const QColor &color) { route->popWith(color); };
            auto *picker = new ColorPicker(pickerConfig);
            picker->setFixedWidth(450);
            AppDialogConfig config;
            config.title = QStringLiteral("自定强调色");
            config.body = picker;
            config.closable = true;
            config.minWidth = 280;
            config.maxWidth = 560;
            return new AppDialog(config);
        });
    // Nothing was picked, or this dialog has gone or finished meanwhile. The test of self must
    // precede the two that dereference it.
    if (!picked || !self || !self->shown() || !self->m_holder) co_return;
    // Reads the holder again instead of reusing current, so a mode changed while the picker was
    // open is not overwritten.
    Appearance next = self->m_holder->value();
    QColor opaque = *picked;
    // Accents are stored opaque; sameColor compares alpha, so a stray alpha would keep a picked
    // colour from matching an opaque preset.
    opaque.setAlpha(255);
    next.accent = opaque;
    self->change(next);
}
