/*
 * Shows the chosen options of a field as removable tags on one line, with a "+N" counter for those
 * that do not fit, and opens a popover of check rows to change them. The selection belongs to the
 * owner: a tag's remove mark and a menu row both end in toggle, which only reports the new list
 * through onChanged. What is shown changes when applyConfig brings the selection back, updating
 * the open menu's rows and laying the line out again. The tags and the counter are child widgets
 * of the trigger and are rebuilt on each layout, also when the trigger is resized.
 */
#include "app/widgets/multi_select_field.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/field_trigger.h"
#include "app/widgets/check_row.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/text_length.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kTriggerHeight = 36;
constexpr int kLineLeft = 8;
constexpr int kLineRight = 12 + 16 + 8;  // the chevron's area
constexpr int kTagHeight = 24;
constexpr int kTagPixelSize = 12;

QFont tagFont() { return uiFont(kTagPixelSize); }

// One pixel more than the advance, so rounding does not clip the last glyph; TagChip adds the same
// pixel to its text rectangle.
int textWidth(const QFontMetrics &metrics, const QString &text) { return metrics.horizontalAdvance(text) + 1; }

// The box behind the tags. It paints the frame, the placeholder and the chevron, while the tags
// lie on top as its children; the field sets the public members and calls update itself.
class MultiSelectTrigger : public QAbstractButton {
public:
    explicit MultiSelectTrigger(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool open = false;
    QString placeholder;  // shown when nothing is chosen
    std::function<void()> onOpen;

    QSize sizeHint() const override { return {160, kTriggerHeight}; }
    QSize minimumSizeHint() const override { return {60, kTriggerHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        const QPainterPath shape = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.controlRadius);
        p.fillPath(shape, theme.colors.background);
        // An open menu keeps the focused frame even when the focus has moved into the popover.
        const bool focused = hasFocus() || open;
        p.setPen(QPen(focused ? theme.colors.primary : theme.colors.border, focused ? 1.5 : 1));
        p.drawPath(shape);
        if (!placeholder.isEmpty()) {
            p.setFont(uiFont(14));
            p.setPen(theme.colors.mutedForeground);
            p.drawText(QRectF(12, 0, width() - 12 - kLineRight, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       placeholder);
        }
        paintIcon(p, QRectF(width() - 12 - 16, 0, 16, height()), icons::chevronDown, 16, theme.colors.mutedForeground);
    }
    void keyPressEvent(QKeyEvent *e) override {
        // Opens on the key press and consumes the event, so the base class makes no click of Space
        // as well.
        if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Space || e->key() == Qt::Key_Return ||
            e->key() == Qt::Key_Enter) {
            if (onOpen) onOpen();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void nextCheckState() override {}
};

// One chosen value: its (possibly shortened) label and, while the field is
// enabled, a remove mark at its right.
class TagChip : public QWidget {
public:
    TagChip(QString text, bool removable, std::function<void()> onRemove, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_removable(removable), m_onRemove(std::move(onRemove)) {
        setAccessibleName(m_text);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(QRectF(rect()), 6), theme.colors.secondary);
        p.setFont(tagFont());
        p.setPen(theme.colors.secondaryForeground);
        p.drawText(QRectF(6, 0, width() - MultiSelectField::kTagChrome + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_text);
        if (m_removable) paintIcon(p, removeRect(), icons::x, 10, theme.colors.mutedForeground);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        // Only a release on the mark removes the value; one elsewhere on the tag is passed to the
        // trigger.
        if (m_removable && removeRect().contains(e->position()) && m_onRemove) {
            m_onRemove();
            return;
        }
        e->ignore();  // the trigger behind opens the menu
    }
    void mousePressEvent(QMouseEvent *e) override {
        // Accepting the press on the mark keeps it from reaching the trigger, which would
        // otherwise react as if it were pressed itself.
        if (m_removable && removeRect().contains(e->position())) return;
        e->ignore();
    }

private:
    // A square of 10 that ends 4 from the right edge; in a tag 24 high it starts at y = 7.
    QRectF removeRect() const { return QRectF(width() - 4 - 10, (height() - 10) / 2.0, 10, 10); }

    QString m_text;
    bool m_removable;
    std::function<void()> m_onRemove;
};

// Stands for the chosen values without a tag. It lets the mouse through, so a click on it lands on
// the trigger beneath.
class CounterChip : public QWidget {
public:
    CounterChip(int count, QWidget *parent) : QWidget(parent), m_text(QStringLiteral("+%1").arg(count)) {
        setAccessibleName(QStringLiteral("另有 %1 项已选").arg(count));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(QRectF(rect()), 6), theme.colors.muted);
        p.setFont(tagFont());
        p.setPen(theme.colors.mutedForeground);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

}  // namespace

namespace {

// The least of a label a tag shows: its first two characters, then "…".
QString readableStart(const QString &label) {
    constexpr int kReadable = 2;
    // Counted in graphemes, so a character made of several code units is not cut apart. A label of
    // one or two is returned whole, without the ellipsis.
    if (graphemeCount(label) <= kReadable) return label;
    return leftGraphemes(label, kReadable) + QStringLiteral("…");
}

}  // namespace

TagLine layoutTagLine(const QStringList &labels, int lineWidth, int gap, int chrome, int counterPadding,
                      const QFontMetrics &metrics) {
    TagLine line;
    int used = 0;
    const int count = int(labels.size());
    for (int i = 0; i < count; ++i) {
        const int left = count - i;
        const bool first = line.tags.isEmpty();
        int width = textWidth(metrics, labels[i]) + chrome;
        const int before = first ? 0 : gap;
        // Keeps room for the counter that would follow if this were the last tag shown. It counts
        // the labels after this one, so the last label needs no reserve.
        const int reserve = left >= 2 ? textWidth(metrics, QStringLiteral("+%1").arg(left - 1)) + counterPadding + gap
                                      : 0;
        const int room = lineWidth - used - before - reserve;
        QString text = labels[i];
        if (width > room) {
            // A tag shortened past its first two characters names nothing:
            // then the counter alone stands for the whole selection.
            const QString shortest = readableStart(labels[i]);
            // Only the first tag may be shortened; a later one that is too wide goes to the
            // counter whole.
            if (!first || room < textWidth(metrics, shortest) + chrome) break;
            text = metrics.elidedText(labels[i], Qt::ElideRight, room - chrome);
            // Eliding by width can leave less than the readable start, which is known to fit from
            // the check above.
            if (text.size() < shortest.size()) text = shortest;
            // A shortened tag takes all the room, up to the space reserved for the counter.
            width = room;
        }
        line.tags.append({i, text, width});
        used += before + width;
    }
    line.hidden = count - int(line.tags.size());
    return line;
}

MultiSelectField::MultiSelectField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)),
      m_trigger(new MultiSelectTrigger(this)) {
    auto *trigger = static_cast<MultiSelectTrigger *>(m_trigger);
    trigger->onOpen = [this] { openMenu(); };
    stackFieldTrigger(
        this, m_label, trigger, [this] { return isMenuOpen(); }, [this] { openMenu(); }, [this] { closeMenu(); });
    // The tags depend on the trigger's width, which is not final until the surrounding layout has
    // run; the filter catches each later resize.
    m_trigger->installEventFilter(this);
    applyConfig(std::move(config));
}

// The popover is created without a parent widget, so a menu still open has to be deleted here.
// After closeMenu the pointer is null and this does nothing.
MultiSelectField::~MultiSelectField() { delete m_popover; }

// The result follows the order of the options, not that of the selection, and selected values
// without an option drop out. labelsOfSelection filters the same way, so an index means the same
// option in both lists.
QStringList MultiSelectField::valuesOfSelection() const {
    QStringList values;
    for (const MultiSelectOption &option : m_config.options)
        if (m_config.selected.contains(option.value)) values << option.value;
    return values;
}

QStringList MultiSelectField::labelsOfSelection() const {
    QStringList labels;
    for (const MultiSelectOption &option : m_config.options)
        if (m_config.selected.contains(option.value)) labels << option.label;
    return labels;
}

void MultiSelectField::applyConfig(Config config) {
    m_config = std::move(config);
    m_label->setLabel(m_config.label, QString(), false);
    m_label->setVisible(!m_config.label.isEmpty());
    m_trigger->setAccessibleName(m_config.label);
    m_trigger->setEnabled(isSelectEnabled());
    if (!isSelectEnabled()) closeMenu();
    if (m_popover) {
        // The open menu follows the owner's selection.
        const QList<CheckRow *> rows = m_popover->findChildren<CheckRow *>();
        for (CheckRow *row : rows) {
            CheckRow::Config c = row->config();
            // Rows are found by the value openMenu stored on them. The rest of the row's config,
            // its label and callback, is kept.
            c.value = m_config.selected.contains(row->property("optionValue").toString());
            row->applyConfig(c);
        }
    }
    relayoutLine();
}

bool MultiSelectField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_trigger && event->type() == QEvent::Resize) relayoutLine();
    return QWidget::eventFilter(watched, event);
}

void MultiSelectField::relayoutLine() {
    // Later: the line may be laid out again from a tag's own remove press.
    for (QWidget *old : std::as_const(m_tags)) {
        // Hidden at once, because the old tags live on until the event loop deletes them and would
        // show beneath the new ones.
        old->hide();
        old->deleteLater();
    }
    m_tags.clear();
    if (m_counter) {
        m_counter->hide();
        m_counter->deleteLater();
        m_counter = nullptr;
    }
    const QStringList values = valuesOfSelection();
    const QStringList labels = labelsOfSelection();
    auto *trigger = static_cast<MultiSelectTrigger *>(m_trigger);
    trigger->placeholder = labels.isEmpty() ? m_config.placeholder : QString();
    const QFontMetrics metrics(tagFont());
    // A trigger 300 wide leaves 300 - 8 - 36 = 256 for the tags and the counter.
    const int lineWidth = m_trigger->width() - kLineLeft - kLineRight;
    m_line = layoutTagLine(labels, lineWidth, kTagGap, kTagChrome, kCounterPadding, metrics);
    const int top = (kTriggerHeight - kTagHeight) / 2;
    int x = kLineLeft;
    const bool enabled = isSelectEnabled();
    for (const TagLine::Tag &tag : m_line.tags) {
        const QString value = values[tag.index];
        // The callback holds its own copy of the value, so it does not depend on the index or on
        // the lists of this call.
        auto *chip = new TagChip(tag.text, enabled, [this, value] { removeValue(value); }, m_trigger);
        chip->setGeometry(x, top, tag.width, kTagHeight);
        chip->show();
        m_tags << chip;
        x += tag.width + kTagGap;
    }
    if (m_line.hidden > 0) {
        // x already includes the gap after the last tag, or is the line's start when no tag fits.
        auto *counter = new CounterChip(m_line.hidden, m_trigger);
        const int width = textWidth(metrics, counter->text()) + kCounterPadding;
        counter->setGeometry(x, top, width, kTagHeight);
        counter->show();
        m_counter = counter;
    }
    m_trigger->update();
}

QList<QWidget *> MultiSelectField::tagWidgets() const { return m_tags; }
QWidget *MultiSelectField::counter() const { return m_counter; }

void MultiSelectField::removeValue(const QString &value) { toggle(value, false); }

// Builds the selection as it would be and hands it to the owner; m_config stays as it is. With
// options a, b, c and a, c chosen, turning b on reports a, b, c, and turning c off reports a.
void MultiSelectField::toggle(const QString &value, bool on) {
    if (!isSelectEnabled()) return;
    QStringList next;
    for (const MultiSelectOption &option : m_config.options) {
        const bool chosen = option.value == value ? on : m_config.selected.contains(option.value);
        if (chosen) next << option.value;
    }
    // A change to the state already in force is not reported, which also stops an echo should a
    // row signal a value it was just given.
    if (next == valuesOfSelection()) return;
    // A copy, because the owner may call applyConfig from inside the callback, and that replaces
    // m_config along with the function being run.
    const auto onChanged = m_config.onChanged;
    onChanged(next);
}

void MultiSelectField::openMenu() {
    if (!isSelectEnabled() || isMenuOpen()) return;
    // The rows are built afresh at each opening, from the options and selection of that moment.
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(0);
    for (const MultiSelectOption &option : m_config.options) {
        const QString value = option.value;
        auto *row = new CheckRow({option.label, m_config.selected.contains(value),
                                  [this, value](bool on) { toggle(value, on); }},
                                 list);
        row->setProperty("optionValue", value);
        column->addWidget(row);
    }
    AppPopover::Config pc;
    pc.anchor = m_trigger;
    pc.content = list;
    pc.side = PopoverSide::Below;
    pc.width = -1;
    pc.maxHeight = 300;
    // The popover asks to be closed and the field does it, so the pointer, the trigger's frame and
    // the popover change together.
    pc.onOpenChangeRequested = [this](bool open) {
        if (!open) closeMenu();
    };
    m_popover = new AppPopover(pc);
    m_popover->setOpen(true);
    static_cast<MultiSelectTrigger *>(m_trigger)->open = true;
    m_trigger->update();
}

void MultiSelectField::closeMenu() {
    if (!m_popover) return;
    m_popover->setOpen(false);
    // Deleted later because the call can come from the popover's own callback. Clearing the
    // pointer right away makes isMenuOpen false and lets openMenu build a new popover before the
    // old one is gone.
    m_popover->deleteLater();
    m_popover = nullptr;
    static_cast<MultiSelectTrigger *>(m_trigger)->open = false;
    m_trigger->update();
}

bool MultiSelectField::isMenuOpen() const { return m_popover && m_popover->isOpen(); }
