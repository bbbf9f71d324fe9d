#pragma once

// The dialog "自定义报价配置": the custom quote catalog under four tabs
// (modules, power-load tiers, control systems, power supplies). Every add,
// edit, delete and import is saved at once through the owner's callback as a
// complete new catalog, and the dialog then shows the catalog as stored.
// While a save runs every action is disabled and the dialog cannot be
// closed; a result that arrives after it closed changes nothing.
#include "app/settings/custom_catalog_entry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AppButton;
class AppDialog;
class AppIconButton;
class AppLabel;
class DialogRoute;
class MessageLine;
class QVBoxLayout;
class QWidget;
class WorkbenchChoiceTabs;

struct QuoteCatalogDialogConfig {
    CustomQuoteCatalogPtr catalog;
    // Stores a complete new catalog and returns it as stored; fails with the
    // store's error.
    std::function<QCoro::Task<CustomQuoteCatalogPtr>(CustomQuoteCatalogPtr)> onSave;
    CustomQuoteCatalogPtr localCatalog;  // offered for import; null: none
};

class QuoteCatalogDialog : public QObject {
    Q_OBJECT
public:
    using Config = QuoteCatalogDialogConfig;

    // The dialog for `route`; its state lives as the route's child.
    static QWidget *build(DialogRoute *route, Config config);
    static QuoteCatalogDialog *of(const QWidget *widget);

    CustomQuoteCatalogPtr catalog() const { return m_catalog; }
    CatalogKind kind() const { return m_kind; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorMessage() const { return m_error; }
    QList<CatalogEntry> entries() const { return catalogEntries(*m_catalog, m_kind); }

    AppDialog *dialog() const { return m_dialog; }
    WorkbenchChoiceTabs *tabs() const { return m_tabs; }
    AppButton *addButton() const { return m_add; }
    AppButton *importButton() const { return m_import; }
    // The empty tab's text, or null while the tab lists entries.
    AppLabel *emptyLabel() const { return m_empty; }

    void selectKind(CatalogKind kind);
    // The row actions, the footer's add and import: what their buttons start.
    [[nodiscard]] QCoro::Task<> edit(std::optional<CatalogEntry> entry);
    [[nodiscard]] QCoro::Task<> remove(CatalogEntry entry);
    [[nodiscard]] QCoro::Task<> importLocal();

private:
    QuoteCatalogDialog(DialogRoute *route, Config config);
    QWidget *buildDialog();
    void rebuildRows();
    QWidget *makeRow(const CatalogEntry &entry);
    void refresh();
    [[nodiscard]] QCoro::Task<> save(CustomQuoteCatalogPtr catalog);
    bool shown() const;

    QPointer<DialogRoute> m_route;
    Config m_config;
    CustomQuoteCatalogPtr m_catalog;
    CatalogKind m_kind = CatalogKind::Module;
    bool m_busy = false;
    std::optional<QString> m_error;

    AppDialog *m_dialog = nullptr;
    WorkbenchChoiceTabs *m_tabs = nullptr;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<AppIconButton *> m_rowButtons;
    AppLabel *m_empty = nullptr;
    MessageLine *m_errorLine = nullptr;
    AppButton *m_import = nullptr;
    AppButton *m_add = nullptr;
};
