/*
 * Draws a closed select as a custom button and, when it is pressed, builds a popover holding a
 * search line over a QListWidget. The list is filled from the config at each opening; typing hides
 * rows rather than removing them, so a row keeps its value in Qt::UserRole. Clicks and Enter both
 * end in chooseCurrent, which closes the menu and then hands the value to the owner's callback.
 * The shown text changes when the owner passes a new config, not by the choice itself.
 */
#include "app/widgets/searchable_select_field.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kTriggerHeight = 36;

class SearchTrigger : public QAbstractButton {
public:
    explicit SearchTrigger(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString shown;
    bool open = false;
    QSize sizeHint() const override { return {140, kTriggerHeight}; }
    QSize minimumSizeHint() const override { return {60, kTriggerHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        const QPainterPath shape = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.controlRadius);
        p.fillPath(shape, theme.colors.background);
        const bool focused = hasFocus() || open;
        p.setPen(QPen(focused ? theme.colors.primary : theme.colors.border, focused ? 1.5 : 1));
        p.drawPath(shape);
        const QFont font = uiFont(14);
        p.setFont(font);
        p.setPen(theme.colors.foreground);
        // Padding of 12 on both sides, the 16 px chevron and a gap of 8 come off: a 140 px wide
        // trigger leaves 92 px for the text, and a very narrow one gives 0 instead of a negative
        // width.
        const qreal textWidth = qMax<qreal>(0, width() - 12 - 12 - 16 - 8);
        p.drawText(QRectF(12, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font).elidedText(shown, Qt::ElideRight, textWidth));
        paintIcon(p, QRectF(width() - 12 - 16, 0, 16, height()), icons::chevronDown, 16, theme.colors.mutedForeground);
    }
    void nextCheckState() override {}
};

// Arrow keys in the search field move through the list.
class SearchKeys : public QObject {
public:
    SearchKeys(QListWidget *list, std::function<void()> choose, QObject *parent)
        : QObject(parent), m_list(list), m_choose(std::move(choose)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            // With no current row currentRow() is -1, so Down starts at row 0 and Up stays out of
            // range and moves nothing. Hidden rows are stepped over: from row 1 with rows 2 and 3
            // hidden, Down lands on 4.
            int row = m_list->currentRow() + (key->key() == Qt::Key_Down ? 1 : -1);
            while (row >= 0 && row < m_list->count() && m_list->item(row)->isHidden())
                row += key->key() == Qt::Key_Down ? 1 : -1;
            if (row >= 0 && row < m_list->count()) m_list->setCurrentRow(row);
            // Consumed even when there was no row left to move to, so the line edit does not
            // handle the key as well.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_choose();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget *m_list;
    std::function<void()> m_choose;
};

}  // namespace

SearchableSelectField::SearchableSelectField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)), m_trigger(new SearchTrigger(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_trigger);
    connect(static_cast<SearchTrigger *>(m_trigger), &QAbstractButton::clicked, this, [this] {
        if (isMenuOpen())
            closeMenu();
        else
            openMenu();
    });
    applyConfig(std::move(config));
}

// The popover is created without a parent argument, so an open one is deleted here; when the menu
// is closed the pointer is null and delete does nothing.
SearchableSelectField::~SearchableSelectField() { delete m_popover; }

QString SearchableSelectField::shownText() const {
    // The first option with an equal value wins; an invalid value, or one not among the options,
    // gives an empty text.
    for (const SelectOption &option : m_config.options)
        if (m_config.value.isValid() && option.value == m_config.value) return option.label;
    return QString();
}

void SearchableSelectField::applyConfig(Config config) {
    m_config = std::move(config);
    m_label->setLabel(m_config.label, QString(), false);
    m_label->setVisible(!m_config.label.isEmpty());
    auto *trigger = static_cast<SearchTrigger *>(m_trigger);
    trigger->shown = shownText();
    trigger->setAccessibleName(m_config.label);
    trigger->setEnabled(bool(m_config.onChanged) && !m_config.options.isEmpty());
    // An open menu must not outlive the ability to choose. If the field stays enabled, an open
    // menu keeps the rows it was built with, and a choice in it calls the new config's onChanged.
    if (!trigger->isEnabled()) closeMenu();
    trigger->update();
}

void SearchableSelectField::openMenu() {
    if (!m_trigger->isEnabled() || isMenuOpen()) return;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    AppTextFieldConfig searchConfig;
    searchConfig.hint = m_config.searchHint;
    searchConfig.autofocus = true;
    searchConfig.onChanged = [this](const QString &text) { search(text); };
    auto *searchField = new AppTextField(searchConfig, content);
    searchField->lineEdit()->setAccessibleName(m_config.searchHint);
    column->addWidget(searchField);
    m_list = new QListWidget(content);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFont(uiFont(14));
    m_list->setMinimumHeight(220);
    for (const SelectOption &option : m_config.options) {
        auto *item = new QListWidgetItem(option.label, m_list);
        item->setData(Qt::UserRole, option.value);
        if (option.value == m_config.value) m_list->setCurrentItem(item);
    }
    if (m_list->currentItem()) m_list->scrollToItem(m_list->currentItem(), QAbstractItemView::PositionAtCenter);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_list->setCurrentItem(item);
        chooseCurrent();
    });
    searchField->lineEdit()->installEventFilter(new SearchKeys(m_list, [this] { chooseCurrent(); }, searchField));
    column->addWidget(m_list);
    AppPopoverConfig pc;
    pc.anchor = m_trigger;
    pc.content = content;
    pc.width = qMax(220, m_trigger->width());
    pc.maxHeight = 320;
    pc.onOpenChangeRequested = [this](bool open) {
        if (!open) closeMenu();
    };
    m_popover = new AppPopover(pc);
    m_popover->setOpen(true);
    static_cast<SearchTrigger *>(m_trigger)->open = true;
}

// Deletion is deferred since the call can come from a key or click handler inside the popover.
// Clearing both pointers at once makes search, listedValues and chooseCurrent do nothing from here
// on, even while the old widgets wait for the event loop.
void SearchableSelectField::closeMenu() {
    if (!m_popover) return;
    m_popover->setOpen(false);
    m_popover->deleteLater();
    m_popover = nullptr;
    m_list = nullptr;
    static_cast<SearchTrigger *>(m_trigger)->open = false;
    m_trigger->update();
}

bool SearchableSelectField::isMenuOpen() const { return m_popover && m_popover->isOpen(); }

void SearchableSelectField::search(const QString &text) {
    if (!m_list) return;
    const QString needle = text.trimmed();
    QListWidgetItem *first = nullptr;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        const bool shown = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first) first = item;
    }
    // The highlight stays on its row while that row is still listed, otherwise it jumps to the
    // first match; with no match, first is null and nothing is highlighted.
    if (!m_list->currentItem() || m_list->currentItem()->isHidden()) m_list->setCurrentItem(first);
}

QList<QVariant> SearchableSelectField::listedValues() const {
    QList<QVariant> values;
    if (!m_list) return values;
    for (int i = 0; i < m_list->count(); ++i)
        if (!m_list->item(i)->isHidden()) values << m_list->item(i)->data(Qt::UserRole);
    return values;
}

void SearchableSelectField::chooseCurrent() {
    if (!m_list) return;
    QListWidgetItem *item = m_list->currentItem();
    if (!item || item->isHidden()) {
        // Walks from the top to the first visible row. If all are hidden the loop ends on the last
        // one, still hidden, and the check below returns with the menu left open.
        for (int i = 0; i < m_list->count() && (!item || item->isHidden()); ++i) item = m_list->item(i);
        if (!item || item->isHidden()) return;
    }
    const QVariant value = item->data(Qt::UserRole);
    // Value and callback are copied before closing, and the callback runs last: the owner may
    // answer with applyConfig, which replaces m_config and with it the function being run.
    const auto onChanged = m_config.onChanged;
    closeMenu();
    if (onChanged) onChanged(value);
}
