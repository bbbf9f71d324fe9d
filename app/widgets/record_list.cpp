/*
 * Shows records as a column of button rows, each with a name, an optional pin mark and a slot at
 * the right that holds the date or, while the row is hovered, focused or has its menu open, a menu
 * button. RecordList::setRows matches rows by key and passes them configs; a row's applyConfig
 * feeds the button, the texts and the menu button, then refresh settles what is visible. Hover,
 * focus and the popover's closed signal lead back to refresh. An action may remove the row that
 * runs it, so rows and popovers go through deleteLater and an action is the last thing called.
 */
#include "app/widgets/record_list.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/kit_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kGap = 8;
constexpr int kDateSlot = 52;
constexpr int kMenuWidth = 160;
constexpr int kLongPressMs = 500;

constexpr AppIcon kPinnedMark{63118, true};  // pinned, filled
constexpr AppIcon kPinIcon{60572};           // pin
constexpr AppIcon kUnpinIcon{60767};         // pinned-off
constexpr AppIcon kTrashIcon{60225};         // trash
constexpr AppIcon kMenuIcon{60053};          // dots

// One line of text cut with an ellipsis, in a theme colour, always plain.
class ElidedText : public QWidget {
public:
    enum class Tone { Foreground, Muted };

    ElidedText(Tone tone, int pixelSize, Qt::Alignment align, QWidget *parent)
        : QWidget(parent), m_tone(tone), m_pixelSize(pixelSize), m_align(align) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A name ignores its size hint, so a long one is cut to the width left over instead of
        // widening the row; muted text defaults to its own width.
        setSizePolicy(tone == Tone::Foreground ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setText(const QString &text) {
        if (text == m_text) return;
        m_text = text;
        setAccessibleName(text);
        // The size hint follows the text, so the layout has to ask again; a repaint alone would
        // keep the old width.
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(m_text), fm.height()};
    }
    // A zero minimum width lets the layout squeeze the text below its full length; paintEvent then
    // adds the ellipsis.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }
    // Hides QWidget::font(), so measuring, eliding and painting in this class use the same font.
    QFont font() const { return uiFont(m_pixelSize); }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        p.setFont(font());
        p.setPen(m_tone == Tone::Muted ? theme.colors.mutedForeground : theme.colors.foreground);
        const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
        p.drawText(rect(), int(m_align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }

private:
    Tone m_tone;
    int m_pixelSize;
    Qt::Alignment m_align;
    QString m_text;
};

// The small filled pin before a pinned record's name.
class PinMark : public QWidget {
public:
    explicit PinMark(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(13, 13);
        setAccessibleName(QStringLiteral("已置顶"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        paintIcon(p, QRectF(rect()), kPinnedMark, 13, theme.colors.primary);
    }
};

// One entry of the row menu: a 16 px icon and the label, 8 apart, 34 high.
class MenuEntry : public QAbstractButton {
public:
    MenuEntry(const QString &label, AppIcon icon, bool destructive, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_destructive(destructive) {
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {10 + 16 + kGap + QFontMetrics(uiFont(14)).horizontalAdvance(text()) + 10, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        const QColor color = m_destructive ? theme.colors.destructive : theme.colors.foreground;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus() || isDown())
            p.fillPath(roundedPath(QRectF(rect()), theme.controlRadius), theme.colors.muted);
        paintIcon(p, QRectF(10, 0, 16, height()), m_icon, 16, color);
        p.setFont(uiFont(14));
        p.setPen(color);
        // The text starts at 10 + 16 + 8 = 34 and ends 10 before the right edge, so an entry 160
        // wide leaves 116 for it.
        p.drawText(QRectF(10 + 16 + kGap, 0, width() - (10 + 16 + kGap) - 10, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Return and Enter click on the press and stop here, so the base class does not handle the
        // same key again; the other keys, Space among them, go to it.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    AppIcon m_icon;
    bool m_destructive;
};

// The 1 px line between the entries, in a 9 px high slot.
class MenuDivider : public QWidget {
public:
    explicit MenuDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(QRect(0, 4, width(), 1), themeFor(this).colors.border);
    }
};

}  // namespace

// ------------------------------------------------------------------ row

RecordListRow::RecordListRow(Config config, QWidget *parent) : QWidget(parent), m_longPress(new QTimer(this)) {
    m_content = new QWidget;
    m_contentLayout = new QHBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(kGap);
    m_pinMark = new PinMark(m_content);
    m_name = new ElidedText(ElidedText::Tone::Foreground, 14, Qt::AlignLeft, m_content);
    m_dateSlot = new QWidget(m_content);
    // The width is fixed so that the name keeps its place when refresh hides the date in favour of
    // the menu button: only the date inside is hidden, not the slot.
    m_dateSlot->setFixedWidth(kDateSlot);
    m_dateSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *slotLayout = new QHBoxLayout(m_dateSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // "11-point" text of the date: 11 px in the kit's pixel-based type scale.
    m_date = new ElidedText(ElidedText::Tone::Muted, 11, Qt::AlignRight, m_dateSlot);
    // Replaces the fixed policy of muted text: the date fills the slot, which makes its right
    // alignment take effect.
    m_date->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slotLayout->addWidget(m_date);
    m_contentLayout->addWidget(m_pinMark, 0, Qt::AlignVCenter);
    m_contentLayout->addWidget(m_name, 1, Qt::AlignVCenter);
    m_contentLayout->addWidget(m_dateSlot, 0, Qt::AlignVCenter);

    AppButtonConfig button;
    button.variant = ButtonVariant::Ghost;
    button.content = m_content;
    button.expand = true;
    m_button = new AppButton(button, this);
    // The filter sees the button's mouse events before the button does, which is how the long
    // press is timed without changing the button.
    m_button->installEventFilter(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);

    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    // Half a second after the press the config may have lost its actions or the button may be up,
    // so both are checked again. The flag makes the click that follows on release do nothing;
    // without it the release would also run onPressed.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (!hasMenu() || !m_button->isDown()) return;
        m_longPressed = true;
        openMenu();
    });
    // Focus lands on the buttons inside the row, not on the row itself, so the application-wide
    // signal is used to learn when it enters or leaves.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusMoved(now); });

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyConfig(std::move(config));
}

RecordListRow::~RecordListRow() {
    // The menu lives in the window, outside this row; an entry may be
    // running the action that removes this row, so it goes later.
    if (m_menu) {
        m_menu->setOpen(false);
        m_menu->deleteLater();
    }
}

QString RecordListRow::dateText(const QDateTime &time) {
    // The day is taken in local time, so a UTC time near midnight can show the neighbouring day.
    // The year is left out.
    const QDate date = time.toLocalTime().date();
    return QString::number(date.month()) + QStringLiteral("月") + QString::number(date.day()) + QStringLiteral("日");
}

void RecordListRow::applyConfig(Config config) {
    // Read before m_config is replaced, so that the old and new states can be compared below.
    const bool hadMenu = hasMenu();
    m_config = std::move(config);

    // Starts from the button's current config, which keeps what the constructor set and this
    // method does not, such as expand.
    AppButtonConfig button = m_button->config();
    button.variant = m_config.selected ? ButtonVariant::Secondary : ButtonVariant::Ghost;
    button.selected = m_config.selected;
    button.accessibleName = m_config.name;
    button.content = m_content;
    if (m_config.onPressed) {
        button.onPressed = [this] {
            // Reads and clears the flag in one step, so a long press swallows one click and the
            // next works again.
            if (std::exchange(m_longPressed, false)) return;  // the long press opened the menu
            auto action = m_config.onPressed;                 // the action may replace this row's config
            if (action) action();
        };
    } else {
        // The copied config may still hold the earlier handler, so it has to be cleared
        // explicitly.
        button.onPressed = nullptr;
    }
    m_button->applyConfig(button);

    static_cast<ElidedText *>(m_name)->setText(m_config.name);
    static_cast<ElidedText *>(m_date)->setText(m_config.time ? dateText(*m_config.time) : QString());
    m_pinMark->setVisible(m_config.pinned);

    // The menu button exists only while the config offers a menu. The popover is anchored to it,
    // so the menu closes before the button is deleted; a popover kept for later gets its new
    // anchor in openMenu.
    if (hasMenu() && !m_menuButton) {
        AppIconButtonConfig menu;
        menu.icon = kMenuIcon;
        menu.iconSize = 16;
        menu.tooltip = QStringLiteral("记录操作");
        menu.onPressed = [this] { menuOpen() ? closeMenu() : openMenu(); };
        m_menuButton = new AppIconButton(menu, this);
    } else if (!hasMenu() && m_menuButton) {
        closeMenu();
        delete m_menuButton;
        m_menuButton = nullptr;
    }
    if (hadMenu != hasMenu()) updateGeometry();
    refresh();
}

bool RecordListRow::menuOpen() const { return m_menu && m_menu->isOpen(); }

// An open menu counts too, so the button that anchors it stays up after the pointer leaves the
// row.
bool RecordListRow::menuVisible() const { return hasMenu() && (m_hovered || m_focused || menuOpen()); }

void RecordListRow::refresh() {
    // A row with a menu but no time still keeps the empty slot, so the name does not run under the
    // menu button. With neither, the slot goes and the name gets its width.
    const bool slot = m_config.time.has_value() || hasMenu();
    m_dateSlot->setVisible(slot);
    m_date->setVisible(m_config.time.has_value() && !menuVisible());
    if (m_menuButton) {
        const bool visible = menuVisible();
        m_menuButton->setVisible(visible);
        m_menuButton->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
        placeMenuButton();
        // The menu button is a sibling of the row's button and overlaps it, so it must lie on top
        // to be seen and pressed.
        m_menuButton->raise();
    }
}

void RecordListRow::placeMenuButton() {
    if (!m_menuButton) return;
    const QSize size = m_menuButton->sizeHint();
    // The menu button is in no layout, so it is placed by hand, from refresh and on each resize: 4
    // px from the right edge and centred vertically. In a row 300 wide, a button 28 wide starts at
    // x = 268.
    m_menuButton->setGeometry(width() - 4 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
}

QSize RecordListRow::sizeHint() const { return m_button->sizeHint(); }

void RecordListRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeMenuButton();
}

void RecordListRow::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    refresh();
}

void RecordListRow::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void RecordListRow::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void RecordListRow::focusMoved(QWidget *now) {
    // A null widget means that nothing in the application has focus, which counts as outside. A
    // move between two widgets of the row leaves the state as it was and needs no refresh.
    const bool inside = now && (now == this || isAncestorOf(now));
    if (inside == m_focused) return;
    m_focused = inside;
    refresh();
}

bool RecordListRow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_button) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && hasMenu()) {
                // A long press whose release falls outside the button gives no click, so the flag
                // would stay set and swallow the next one; each new left press starts clean.
                m_longPressed = false;
                m_longPress->start();
            }
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
        // Letting go, leaving or hiding before the 500 ms are up cancels the long press. The event
        // still goes on to the button.
        case QEvent::Hide: m_longPress->stop(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *RecordListRow::buildMenu() {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_config.onPin) {
        auto *pin = new MenuEntry(m_config.pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"),
                                  m_config.pinned ? kUnpinIcon : kPinIcon, false, column);
        // Text and icon are fixed when the entry is built, but the action is read from m_config at
        // the click, so a config applied while the menu is open changes what runs and not what is
        // shown.
        connect(pin, &QAbstractButton::clicked, this, [this] { runEntry(m_config.onPin); });
        layout->addWidget(pin);
    }
    if (m_config.onPin && m_config.onDelete) layout->addWidget(new MenuDivider(column));
    if (m_config.onDelete) {
        auto *remove = new MenuEntry(QStringLiteral("删除"), kTrashIcon, true, column);
        connect(remove, &QAbstractButton::clicked, this, [this] { runEntry(m_config.onDelete); });
        layout->addWidget(remove);
    }
    return column;
}

void RecordListRow::openMenu() {
    if (!hasMenu() || !m_menuButton) return;
    AppPopoverConfig popover;
    popover.anchor = m_menuButton;
    popover.content = buildMenu();  // built afresh each time: the entries follow the config
    popover.side = PopoverSide::Below;
    popover.gap = 4;
    popover.width = kMenuWidth;
    popover.surface = PopoverSurface::Card;
    popover.radius = 14;
    popover.border = true;
    popover.padding = QMargins(8, 8, 8, 8);
    // The destructor hands the popover to deleteLater, so it can outlive the row; the guarded
    // pointer keeps a late callback from reaching a dead row.
    QPointer<RecordListRow> self(this);
    popover.onOpenChangeRequested = [self](bool open) {
        // The popover only asks to be closed and the row does it; requests to open are ignored, as
        // opening needs the fresh content from openMenu.
        if (self && !open) self->closeMenu();
    };
    // One popover is kept and reconfigured. The closed signal is connected only on creation, so
    // reopening does not add a second connection.
    if (m_menu) {
        m_menu->applyConfig(popover);
    } else {
        m_menu = new AppPopover(popover);
        connect(m_menu, &AppPopover::closed, this, [this] { refresh(); });
    }
    m_menu->setOpen(true);
    // Now that the menu counts as open, the menu button takes the date's place even if a long
    // press opened it.
    refresh();
}

void RecordListRow::closeMenu() {
    if (m_menu && m_menu->isOpen()) m_menu->setOpen(false);
    refresh();
}

// Lists the same entries in the same order as buildMenu, with an empty string for the divider: a
// pinned record with both actions gives "取消置顶", "", "删除". Keep the two methods in step.
QStringList RecordListRow::menuEntries() const {
    QStringList out;
    if (m_config.onPin) out << (m_config.pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    if (m_config.onPin && m_config.onDelete) out << QString();
    if (m_config.onDelete) out << QStringLiteral("删除");
    return out;
}

// Clicks the real entry, so the call takes the same path through runEntry as a user's click.
// Returns false when the menu is closed or no entry has that text. After the click it returns at
// once, since the action may have changed the menu or removed the row.
bool RecordListRow::triggerMenuEntry(const QString &label) {
    if (!m_menu || !m_menu->isOpen()) return false;
    for (MenuEntry *entry : m_menu->findChildren<MenuEntry *>()) {
        if (entry->text() == label) {
            entry->click();
            return true;
        }
    }
    return false;
}

// The action is taken by value: it may replace m_config, and with it the function it was copied
// from, while it is still running.
void RecordListRow::runEntry(std::function<void()> action) {
    closeMenu();
    // Last: the action may remove this row.
    if (action) action();
}

// ----------------------------------------------------------------- list

RecordList::RecordList(std::optional<int> maxHeight, QWidget *parent) : QWidget(parent), m_maxHeight(maxHeight) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_column = new QWidget;
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    // Without a maximum height the column sits directly in the layout, m_scroll stays unset and
    // updateHeight has nothing to do.
    if (m_maxHeight) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // The column follows the viewport's width, so long names are cut with an ellipsis rather
        // than needing a horizontal scroll.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useKitScrollBars(m_scroll);
        m_scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_column->setAutoFillBackground(false);
        m_scroll->setWidget(m_column);
        // A row that changes its size hint sends the column a layout request, which the filter
        // turns into a new height.
        m_column->installEventFilter(this);
        layout->addWidget(m_scroll);
    } else {
        layout->addWidget(m_column);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateHeight();
}

void RecordList::setRows(const QList<std::pair<QString, RecordListRowConfig>> &rows) {
    QList<QPointer<RecordListRow>> next;
    QStringList keys;
    for (const auto &[key, config] : rows) {
        RecordListRow *row = this->row(key);
        // The lookup still goes by the old m_keys and m_rows. If a key comes twice, the first
        // takes the existing row and the second gets a new one, so no row is used for two records.
        if (row && !keys.contains(key)) {
            row->applyConfig(config);
        } else {
            row = new RecordListRow(config, m_column);
        }
        keys << key;
        next << row;
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        RecordListRow *old = m_rows[i];
        if (old && !next.contains(old)) {
            // Deletion waits for the event loop, so the row is hidden now; a hidden widget takes
            // no space in the layout.
            old->hide();
            old->deleteLater();  // it may be running the action that removed it
        }
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        // Taking each row out and putting it back at i gives the new order, and pushes rows
        // awaiting deletion behind the current ones. For a new row the removal does nothing.
        m_columnLayout->removeWidget(next[i]);
        m_columnLayout->insertWidget(int(i), next[i]);
        next[i]->show();
    }
    // Both lists are replaced together, because row() uses a key's index in one to read the other.
    m_rows = next;
    m_keys = keys;
    updateHeight();
}

QList<RecordListRow *> RecordList::rows() const {
    QList<RecordListRow *> out;
    for (const auto &row : m_rows)
        if (row) out << row;
    return out;
}

RecordListRow *RecordList::row(const QString &key) const {
    const qsizetype index = m_keys.indexOf(key);
    return index >= 0 ? m_rows.value(index).data() : nullptr;
}

void RecordList::updateHeight() {
    if (!m_scroll) return;
    // Pending layout changes are applied first, otherwise the size hint could still be that of the
    // previous rows.
    m_columnLayout->activate();
    const int content = m_column->sizeHint().height();
    const int height = qMin(content, *m_maxHeight);
    m_scroll->setFixedHeight(height);
    // With a maximum of 200, content of 120 gives a height of 120 and no bar; content of 320 gives
    // 200 and a bar.
    m_scroll->setVerticalScrollBarPolicy(content > *m_maxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

bool RecordList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_column && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { updateHeight(); });
    return QWidget::eventFilter(watched, event);
}
