#pragma once

// A labelled multi-select: the field shows the chosen labels as tags on one
// line (as many as fit, then a counter such as "+2"), or a placeholder when
// nothing is chosen; a press opens a menu of check rows. It shows the
// owner's selection only: a toggle in the menu or a tag's remove mark calls
// onChanged with the new selection (in option order). Without onChanged or
// options it is disabled.
#include <QFontMetrics>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppPopover;
class FormLabel;

struct MultiSelectOption {
    QString value;
    QString label;
};

struct MultiSelectFieldConfig {
    QString label;
    QList<MultiSelectOption> options;
    QStringList selected;                                // values
    std::function<void(const QStringList &)> onChanged;  // absent: disabled
    QString placeholder = QStringLiteral("不选");
};

// The tags that fit on a line of `lineWidth`: tags `gap` apart, each as wide
// as its text plus `chrome`; while more than one label is left, room for a
// counter "+n" (its text plus `counterPadding`, and a gap) stays free after
// the tag. A first tag that does not fit is shortened with an ellipsis, but
// keeps at least its first two characters; where not even those fit, no tag
// shows and the counter counts the whole selection. Later tags that do not
// fit are counted instead.
struct TagLine {
    struct Tag {
        int index = 0;  // into the labels
        QString text;   // possibly shortened
        int width = 0;
    };
    QList<Tag> tags;
    int hidden = 0;  // labels left for the counter
};
TagLine layoutTagLine(const QStringList &labels, int lineWidth, int gap, int chrome, int counterPadding,
                      const QFontMetrics &metrics);

class MultiSelectField : public QWidget {
    Q_OBJECT
public:
    using Config = MultiSelectFieldConfig;

    // The tag geometry: its text's margins, the gap before the remove mark
    // and the mark's size make up the chrome.
    static constexpr int kTagGap = 4;
    static constexpr int kTagChrome = 6 + 4 + 10 + 4;
    static constexpr int kCounterPadding = 8;

    explicit MultiSelectField(Config config, QWidget *parent = nullptr);
    ~MultiSelectField() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }
    bool isSelectEnabled() const { return m_config.onChanged && !m_config.options.isEmpty(); }

    // The line as laid out now, and its widgets (tags, then the counter).
    const TagLine &tagLine() const { return m_line; }
    QWidget *trigger() const { return m_trigger; }
    QList<QWidget *> tagWidgets() const;
    QWidget *counter() const;

    void openMenu();
    void closeMenu();
    bool isMenuOpen() const;

    // Removes one chosen value (what a tag's remove mark does).
    void removeValue(const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList labelsOfSelection() const;
    QStringList valuesOfSelection() const;
    void toggle(const QString &value, bool on);
    void relayoutLine();

    Config m_config;
    FormLabel *m_label;
    QWidget *m_trigger;
    QList<QWidget *> m_tags;
    QWidget *m_counter = nullptr;
    TagLine m_line;
    QPointer<AppPopover> m_popover;
};
