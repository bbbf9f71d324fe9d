/*
 * Shows one chosen option in a trigger and opens a popover with a hand-painted list, optionally
 * under a search line, to pick another. Filtering rebuilds the listed rows but keeps each row's
 * place in the full list, so the field gets back an index into its own options. A choice closes
 * the menu, returns the focus to the trigger and calls the owner, whose next applyConfig changes
 * the shown text. When no choice is possible and a reason is given, the outer widget takes focus
 * and presses in the trigger's place and explains with a tooltip.
 */
#include "app/widgets/select_field.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/field_trigger.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int kItemHeight = 32;
constexpr int kMenuMaxHeight = 300;
constexpr int kMenuPadding = 4;

// The menu: one row per option, keyboard navigable; the chosen one ticked.
class SelectList : public QWidget {
public:
    // m_all has to be declared before m_selectedValue, since the latter is read from the moved-in
    // list. selected is -1 for none or a valid index into options.
    SelectList(QList<SelectOption> options, int selected, std::function<void(int)> choose)
        : m_all(std::move(options)), m_selectedValue(selected >= 0 ? m_all[selected].value : QVariant()),
          m_choose(std::move(choose)) {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setContentsMargins(kMenuPadding, kMenuPadding, kMenuPadding, kMenuPadding);
        filter(QString());
        // filter has put the highlight on row 0; it moves to the chosen row here, or stays at 0
        // when m_selected is -1.
        m_current = qMax(0, m_selected);
    }
    int current() const { return m_current; }
    // Keeps the options whose label contains `text` (case-insensitive); the
    // current row moves to the first of them.
    void filter(const QString &text) {
        m_options.clear();
        m_indexes.clear();
        m_selected = -1;
        for (int i = 0; i < m_all.size(); ++i) {
            if (!text.isEmpty() && !m_all[i].label.contains(text, Qt::CaseInsensitive)) continue;
            if (m_selectedValue.isValid() && m_all[i].value == m_selectedValue) m_selected = int(m_options.size());
            m_options.append(m_all[i]);
            // With labels A, AB and B, filtering by "b" lists AB and B and stores {1, 2}, so
            // choosing the first listed row reports 1.
            m_indexes.append(i);
        }
        // -1 when nothing matches, which makes chooseCurrent do nothing.
        m_current = m_options.isEmpty() ? -1 : 0;
        updateGeometry();
        update();
    }
    QStringList labels() const {
        QStringList list;
        for (const auto &option : m_options)
            list.append(option.label);
        return list;
    }
    void chooseCurrent() {
        if (m_current >= 0 && m_current < m_options.size()) m_choose(m_indexes[m_current]);
    }
    QRect itemRect(int i) const {
        // For a 200 px wide list, row 2 starts at (4, 68) and is 192 by 32. Painting and hit
        // testing both use this, so they cannot drift apart.
        return QRect(kMenuPadding, kMenuPadding + i * kItemHeight, width() - 2 * kMenuPadding, kItemHeight);
    }
    // As wide as the longest label with its icon and check mark, so that a
    // list under a narrow field (a short window's sidebar) still tells its
    // options apart.
    QSize sizeHint() const override {
        const QFontMetrics metrics(uiFont(14));
        int widest = 0;
        // Measured over m_all rather than the listed rows, so the width stays the same while
        // typing; only the height follows the filter.
        for (const auto &option : m_all)
            widest = qMax(widest, metrics.horizontalAdvance(option.label) + (option.icon.isNull() ? 0 : 16 + 8));
        // Left inset 8, gap 6, check mark 16, right inset 8, and 1 because QRect::right(), used in
        // paintEvent, is one less than left plus width. A 150 px label without icon gives 189, and
        // 197 with the padding; a 60 px one gives 107 and is raised to 160.
        const int row = 8 + widest + 6 + 16 + 8 + 1;
        return {qMax(160, 2 * kMenuPadding + row), 2 * kMenuPadding + int(m_options.size()) * kItemHeight};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont f = uiFont(14);
        p.setFont(f);
        for (int i = 0; i < m_options.size(); ++i) {
            const QRect r = itemRect(i);
            if (i == m_current) p.fillPath(roundedPath(QRectF(r), theme.controlRadius - 2), theme.colors.secondary);
            qreal x = r.left() + 8;
            if (!m_options[i].icon.isNull()) {
                paintIcon(p, QRectF(x, r.top(), 16, r.height()), m_options[i].icon, 16, theme.colors.foreground);
                x += 16 + 8;
            }
            // A row spanning 4 to 195 ends its text at 165; starting at 12, that leaves 153 px, or
            // 129 after an icon.
            const qreal right = r.right() - 8 - 16 - 6;
            p.setPen(i == m_current ? theme.colors.secondaryForeground : theme.colors.foreground);
            p.drawText(QRectF(x, r.top(), qMax<qreal>(0, right - x), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(f).elidedText(m_options[i].label, Qt::ElideRight, qMax<qreal>(0, right - x)));
            if (i == m_selected)
                paintIcon(p, QRectF(r.right() - 8 - 16, r.top(), 16, r.height()), icons::check, 16,
                          theme.colors.primary);
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        const int i = indexAt(e->position().toPoint());
        // Over the padding indexAt gives -1 and the highlight stays where it was. Moves arrive
        // without a pressed button because the constructor turned on mouse tracking.
        if (i >= 0 && i != m_current) {
            m_current = i;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        const int i = indexAt(e->position().toPoint());
        // Uses the row under the pointer, not the highlight. Nothing here touches the list after
        // m_choose, which closes its menu.
        if (i >= 0 && e->button() == Qt::LeftButton) m_choose(m_indexes[i]);
    }
    void keyPressEvent(QKeyEvent *e) override {
        switch (e->key()) {
        case Qt::Key_Down: move(1); return;
        case Qt::Key_Up: move(-1); return;
        case Qt::Key_Home:
            // On an empty list this gives 0 and End gives -1; chooseCurrent's range check rejects
            // both.
            m_current = 0;
            update();
            return;
        case Qt::Key_End:
            m_current = int(m_options.size()) - 1;
            update();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: chooseCurrent(); return;
        default: QWidget::keyPressEvent(e);
        }
    }

private:
    int indexAt(QPoint pos) const {
        for (int i = 0; i < m_options.size(); ++i)
            if (itemRect(i).contains(pos)) return i;
        return -1;
    }
    void move(int delta) {
        if (m_options.isEmpty()) return;
        // Stops at the ends instead of wrapping: with 3 rows, Down on row 2 stays on 2.
        m_current = qBound(0, m_current + delta, int(m_options.size()) - 1);
        update();
    }

    QList<SelectOption> m_all;
    QVariant m_selectedValue;
    QList<SelectOption> m_options;  // the ones listed
    QList<int> m_indexes;           // their places in m_all
    // Row in m_options, not in m_all; -1 when nothing is chosen or the chosen option is filtered
    // out.
    int m_selected = -1;
    int m_current = -1;
    std::function<void(int)> m_choose;
};

// The search line of a searchable menu: typing filters, Down goes into the
// list, Enter chooses the first match.
class SelectSearch : public QLineEdit {
public:
    SelectSearch(SelectList *list, QWidget *parent) : QLineEdit(parent), m_list(list) {}

protected:
    void keyPressEvent(QKeyEvent *e) override {
        if (e->key() == Qt::Key_Down) {
            m_list->setFocus(Qt::TabFocusReason);
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Takes the list's highlighted row: the first match after typing, before that the
            // chosen option, or a row the pointer has moved to since.
            m_list->chooseCurrent();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    SelectList *m_list;
};

}  // namespace

SelectField::SelectField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)),
      m_trigger(new FieldTrigger(icons::chevronDown, this)) {
    auto *trigger = static_cast<FieldTrigger *>(m_trigger);
    trigger->onOpen = [this] { openMenu(); };
    stackFieldTrigger(
        this, m_label, trigger, [this] { return isMenuOpen(); }, [this] { openMenu(); }, [this] { closeMenu(); });
    applyConfig(std::move(config));
}

SelectField::~SelectField() { delete m_popover; }

bool SelectField::isSelectEnabled() const { return m_config.onChanged && !m_config.options.isEmpty(); }

int SelectField::selectedIndex() const {
    // An invalid value means no choice, so it is not compared with the options; a value that
    // matches none also gives -1 and an empty text.
    if (!m_config.value.isValid()) return -1;
    for (int i = 0; i < m_config.options.size(); ++i)
        if (m_config.options[i].value == m_config.value) return i;
    return -1;
}

QString SelectField::shownText() const {
    const int i = selectedIndex();
    return i < 0 ? QString() : m_config.options[i].label;
}

bool SelectField::showsDisabledHint() const { return !isSelectEnabled() && !m_config.disabledReason.isEmpty(); }

void SelectField::applyConfig(Config config) {
    m_config = std::move(config);
    m_label->setLabel(m_config.label, QStringLiteral("必选"), m_config.isRequired);
    m_label->setVisible(m_config.labelShown && !m_config.label.isEmpty());
    auto *trigger = static_cast<FieldTrigger *>(m_trigger);
    const int i = selectedIndex();
    trigger->shown = shownText();
    trigger->icon = i >= 0 ? m_config.options[i].icon : AppIcon{};
    trigger->setAccessibleName(m_config.label);
    trigger->setAccessibleDescription(m_config.isRequired ? QStringLiteral("必选项") : QString());
    const bool enabled = isSelectEnabled();
    const bool hint = showsDisabledHint();
    // With a reason the trigger stays out of the way: this widget takes the
    // focus and the presses and explains.
    trigger->setEnabled(enabled || hint);
    // Separates three states: enabled; disabled with a reason, where the trigger stays enabled for
    // Qt but is marked as looking disabled; and disabled without one.
    trigger->looksDisabled = !enabled;
    trigger->setAttribute(Qt::WA_TransparentForMouseEvents, hint);
    // The focus policies are swapped as a pair so that the trigger and this widget are not both
    // tab stops.
    trigger->setFocusPolicy(hint ? Qt::NoFocus : Qt::StrongFocus);
    setFocusPolicy(hint ? Qt::StrongFocus : Qt::NoFocus);
    setToolTip(hint ? plainToolTip(m_config.disabledReason) : QString());
    setAccessibleName(hint ? m_config.label : QString());
    setAccessibleDescription(hint ? m_config.disabledReason : QString());
    if (!enabled) closeMenu();
    trigger->updateGeometry();
    trigger->update();
    update();
}

void SelectField::openMenu() {
    if (!isSelectEnabled() || isMenuOpen()) return;
    auto *list = new SelectList(m_config.options, selectedIndex(), [this](int index) { choose(index); });
    m_list = list;
    m_search = nullptr;
    QWidget *content = list;
    if (m_config.searchable) {
        // The search line heads the list and scrolls with it.
        content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(kMenuPadding, kMenuPadding, kMenuPadding, 0);
        column->setSpacing(0);
        auto *search = new SelectSearch(list, content);
        search->setPlaceholderText(m_config.searchPlaceholder);
        search->setAccessibleName(m_config.searchPlaceholder);
        search->setFont(uiFont(14));
        search->setMinimumHeight(32);
        column->addWidget(search);
        column->addWidget(list);
        // The list is the connection's context, so the lambda cannot run after the list is gone.
        connect(search, &QLineEdit::textEdited, list, [list](const QString &text) { list->filter(text.trimmed()); });
        m_search = search;
    }
    AppPopover::Config pc;
    pc.anchor = m_trigger;
    pc.content = content;
    pc.side = PopoverSide::Below;
    pc.gap = 4;
    pc.width = -1;
    pc.widenToContent = true;
    pc.maxHeight = kMenuMaxHeight;
    pc.radius = 8;
    pc.shadowBlur = 16;
    pc.shadowOffsetY = 4;
    pc.onOpenChangeRequested = [this](bool open) {
        if (!open) closeMenu();
    };
    openFieldPopover(m_popover, static_cast<FieldTrigger *>(m_trigger), std::move(pc));
    // The key handling sits in these two widgets' keyPressEvent, so one of them needs the focus
    // once the popover is open.
    if (m_search)
        m_search->setFocus(Qt::PopupFocusReason);
    else
        list->setFocus(Qt::PopupFocusReason);
}

void SelectField::closeMenu() { closeFieldPopover(m_popover, static_cast<FieldTrigger *>(m_trigger)); }

bool SelectField::isMenuOpen() const { return fieldPopoverOpen(m_popover); }

// m_list can still be set after closeMenu, which does not clear it here, so the open state
// decides.
QWidget *SelectField::menuList() const { return isMenuOpen() ? m_list.data() : nullptr; }

QLineEdit *SelectField::menuSearch() const { return isMenuOpen() ? m_search.data() : nullptr; }

QStringList SelectField::listedLabels() const {
    auto *list = static_cast<SelectList *>(menuList());
    return list ? list->labels() : QStringList();
}

void SelectField::choose(int index) {
    // applyConfig may have put in a shorter list of options while the menu was open.
    if (index < 0 || index >= m_config.options.size()) return;
    const QVariant value = m_config.options[index].value;
    closeMenu();
    m_trigger->setFocus(Qt::PopupFocusReason);
    if (m_config.onChanged) {
        // Copied because the owner may call applyConfig from it, replacing m_config.onChanged
        // while it runs.
        auto changed = m_config.onChanged;
        changed(value);
    }
}

void SelectField::showReason() {
    // After the event that asked: tooltips hide on focus changes and presses.
    QTimer::singleShot(0, this, [this] {
        // Checked again as the config or visibility can change before the timer fires; with this
        // as its context, it does not fire for a deleted field.
        if (showsDisabledHint() && isVisible())
            QToolTip::showText(m_trigger->mapToGlobal(QPoint(0, m_trigger->height() + 4)),
                               plainToolTip(m_config.disabledReason), m_trigger);
    });
}

void SelectField::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    if (showsDisabledHint()) {
        static_cast<FieldTrigger *>(m_trigger)->ringed = true;
        // Only where the user moved the focus: the program moving it (a
        // dialog giving it back, a rebuild) must not float the reason over
        // whatever is on screen then.
        const Qt::FocusReason reason = event->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason)
            showReason();
    }
    m_trigger->update();
}

void SelectField::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // Cleared without asking for the hint, since the config may have changed while the focus was
    // here.
    static_cast<FieldTrigger *>(m_trigger)->ringed = false;
    m_trigger->update();
}

bool SelectField::hintRingShown() const { return static_cast<FieldTrigger *>(m_trigger)->ringed; }

void SelectField::mousePressEvent(QMouseEvent *event) {
    // Presses on the trigger arrive here because applyConfig made it transparent for the mouse;
    // presses elsewhere, such as on the label, go to the base class.
    if (showsDisabledHint() && m_trigger->geometry().contains(event->position().toPoint())) {
        m_tipShownAtPress = QToolTip::isVisible();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SelectField::mouseReleaseEvent(QMouseEvent *event) {
    // A tap opens the reason, a further tap dismisses it (the press already
    // hid a shown tooltip).
    if (showsDisabledHint() && m_trigger->geometry().contains(event->position().toPoint())) {
        if (!m_tipShownAtPress) showReason();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
