#pragma once

// A labelled select over a long list: its menu starts with a search field
// that narrows the options to the labels containing the typed text; Enter
// or a click chooses the highlighted option. It shows the owner's value
// only; a choice calls onChanged. Without onChanged it is disabled.
#include "app/widgets/app_popover.h"  // select_field.h returns its popover inline
#include "app/widgets/select_field.h"

class QListWidget;

struct SearchableSelectConfig {
    QString label;
    QVariant value;                   // invalid: none
    QList<SelectOption> options;
    std::function<void(const QVariant &)> onChanged;
    QString searchHint = QStringLiteral("搜索");
};

class SearchableSelectField : public QWidget {
    Q_OBJECT
public:
    using Config = SearchableSelectConfig;

    explicit SearchableSelectField(Config config, QWidget *parent = nullptr);
    ~SearchableSelectField() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }
    QString shownText() const;
    QWidget *trigger() const { return m_trigger; }

    void openMenu();
    void closeMenu();
    bool isMenuOpen() const;
    // While open: narrows the list as typing in the search field does.
    void search(const QString &text);
    // The values the list shows now.
    QList<QVariant> listedValues() const;
    // Chooses the highlighted (or first listed) option.
    void chooseCurrent();

private:
    Config m_config;
    FormLabel *m_label;
    QWidget *m_trigger;
    QPointer<AppPopover> m_popover;
    QPointer<QListWidget> m_list;
};
