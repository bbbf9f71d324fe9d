#pragma once

// Saved records as a compact list of rows: a name, a short date, a selected
// state, a pinned mark and, when the owner gives pin or delete actions, a
// row menu ("记录操作"). The list knows nothing of what a record is: the
// owner passes texts, a date and routines. Used by the records panel (with a
// maximum height, no menu) and the quote history (no maximum height, menu).
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class AppButton;
class AppIconButton;
class AppPopover;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class QVBoxLayout;

struct RecordListRowConfig {
    QString name;
    std::optional<QDateTime> time;    // shown as month "月" day "日"
    std::function<void()> onPressed;  // none: the row cannot be pressed
    bool selected = false;            // the owner's current record
    bool pinned = false;
    std::function<void()> onPin;     // pins or unpins; adds "置顶"/"取消置顶" to the menu
    std::function<void()> onDelete;  // adds "删除" to the menu; the owner confirms
};

class RecordListRow : public QWidget {
    Q_OBJECT
public:
    using Config = RecordListRowConfig;

    explicit RecordListRow(Config config = {}, QWidget *parent = nullptr);
    ~RecordListRow() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    // 3月7日: month and day without leading zeros, no year, no time.
    static QString dateText(const QDateTime &time);

    bool hasMenu() const { return m_config.onPin || m_config.onDelete; }
    // The menu button shows (in place of the date) while the pointer is over
    // the row, the keyboard focus is inside it, or its menu is open.
    bool menuVisible() const;
    bool menuOpen() const;
    void openMenu();
    void closeMenu();
    // The labels of the menu's entries as built now, in order ("" for the divider).
    QStringList menuEntries() const;
    // Runs the entry as a click would ("置顶"/"取消置顶" or "删除").
    bool triggerMenuEntry(const QString &label);

    AppButton *button() const { return m_button; }
    AppIconButton *menuButton() const { return m_menuButton; }
    QWidget *pinMark() const { return m_pinMark; }
    QWidget *nameLabel() const { return m_name; }
    QWidget *dateSlot() const { return m_dateSlot; }
    QWidget *dateLabel() const { return m_date; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void placeMenuButton();
    void setHovered(bool hovered);
    void focusMoved(QWidget *now);
    QWidget *buildMenu();
    void runEntry(std::function<void()> action);

    Config m_config;
    AppButton *m_button;
    QWidget *m_content;
    QHBoxLayout *m_contentLayout;
    QWidget *m_pinMark;
    QWidget *m_name;
    QWidget *m_dateSlot;
    QWidget *m_date;
    AppIconButton *m_menuButton = nullptr;
    QPointer<AppPopover> m_menu;
    QTimer *m_longPress;
    bool m_hovered = false;
    bool m_focused = false;
    bool m_longPressed = false;
};

class RecordList : public QWidget {
    Q_OBJECT
public:
    // Without a maximum height a plain column; with one a scrolling list
    // only as tall as its rows, up to that height.
    explicit RecordList(std::optional<int> maxHeight = std::nullopt, QWidget *parent = nullptr);

    // The rows in display order, each keyed by its record id: a key that was
    // shown before keeps its row (and its hover, focus and menu state).
    void setRows(const QList<std::pair<QString, RecordListRowConfig>> &rows);

    QList<RecordListRow *> rows() const;
    RecordListRow *row(const QString &key) const;
    QStringList keys() const { return m_keys; }
    std::optional<int> maxHeight() const { return m_maxHeight; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateHeight();

    std::optional<int> m_maxHeight;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QStringList m_keys;
    QList<QPointer<RecordListRow>> m_rows;
};
