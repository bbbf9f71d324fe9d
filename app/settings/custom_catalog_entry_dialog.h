#pragma once

// The dialog that adds or edits one entry of the custom quote catalog. It
// only shows the form and its one error line: the checks and the new catalog
// come from buildCatalogEntry. It closes with the new catalog, or with none
// when cancelled or dismissed; it stores nothing itself.
#include "app/settings/custom_catalog_entry.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <optional>

class AppDialog;
class AppTextField;
class DialogRoute;
class MessageLine;
class SelectField;
class QWidget;

class CatalogEntryDialog : public QObject {
    Q_OBJECT
public:
    // Shown above `context`; the barrier dismisses it.
    [[nodiscard]] static QCoro::Task<std::optional<CustomQuoteCatalog>>
    show(QWidget *context, CatalogKind kind, CustomQuoteCatalog catalog, std::optional<CatalogEntry> entry);
    static QWidget *build(DialogRoute *route, CatalogKind kind, CustomQuoteCatalog catalog,
                          std::optional<CatalogEntry> entry);

    static CatalogEntryDialog *of(const QWidget *widget);

    AppDialog *dialog() const { return m_dialog; }
    AppTextField *field(const QString &label) const { return m_fields.value(label); }
    SelectField *productTypeSelect() const { return m_productType; }
    SelectField *controlModeSelect() const { return m_controlMode; }
    std::optional<QString> errorMessage() const { return m_error; }
    // The primary button's action: closes with the new catalog, or shows the
    // first failed check.
    void submit();

private:
    CatalogEntryDialog(DialogRoute *route, CatalogKind kind, CustomQuoteCatalog catalog,
                       std::optional<CatalogEntry> entry);
    QWidget *buildDialog();
    QWidget *buildForm();
    void refreshSelects();
    // Focuses the field of a failed check and scrolls it into view.
    void showField(const QString &label);

    QPointer<DialogRoute> m_route;
    CatalogKind m_kind;
    CustomQuoteCatalog m_catalog;
    std::optional<CatalogEntry> m_entry;
    CatalogEntryForm m_form;
    std::optional<QString> m_error;

    AppDialog *m_dialog = nullptr;
    QHash<QString, AppTextField *> m_fields;
    SelectField *m_productType = nullptr;
    SelectField *m_controlMode = nullptr;
    MessageLine *m_errorLine = nullptr;
};
