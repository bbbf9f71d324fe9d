/*
 * Collects one catalog entry in a modal form and turns it into a new catalog. show() opens the
 * route and build() creates the state object, which fills m_form from the catalog and entry and
 * then builds the widgets out of the rows catalogFormRows() gives for the kind. Text stays in the
 * fields until submit() copies it into m_form, while the selects write their choice there at once.
 * submit() hands the form to buildCatalogEntry() and either closes the route with the resulting
 * catalog or shows the failure and moves to its field.
 */
#include "app/settings/custom_catalog_entry_dialog.h"

#include "app/settings/settings_parts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/divider_line.h"
#include "app/widgets/select_field.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {

QList<SelectOption> optionsOf(const QList<std::pair<QString, QString>> &choices) {
    QList<SelectOption> options;
    for (const auto &[value, label] : choices)
        options.append({value, label, {}});
    return options;
}

}  // namespace

// The parameters are taken by value because the coroutine can outlive the caller's arguments. The
// builder lambda captures its own copies for the same reason.
QCoro::Task<std::optional<CustomQuoteCatalog>> CatalogEntryDialog::show(QWidget *context, CatalogKind kind,
                                                                        CustomQuoteCatalog catalog,
                                                                        std::optional<CatalogEntry> entry) {
    co_return co_await showAppDialog<CustomQuoteCatalog>(
        context, [kind, catalog, entry](DialogRoute *route) { return build(route, kind, catalog, entry); }, true);
}

QWidget *CatalogEntryDialog::build(DialogRoute *route, CatalogKind kind, CustomQuoteCatalog catalog,
                                   std::optional<CatalogEntry> entry) {
    // The state object is a child of the route, so the route deletes it and nobody else may.
    auto *state = new CatalogEntryDialog(route, kind, std::move(catalog), std::move(entry));
    return state->buildDialog();
}

CatalogEntryDialog *CatalogEntryDialog::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    // The constructor parents the state directly to the route, so a direct-children search finds
    // it without walking the widget tree. The result is null for a widget outside a dialog route,
    // or in a route whose state is of another type.
    return route ? route->findChild<CatalogEntryDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// m_form is computed from the members m_catalog and m_entry, since the arguments have been moved
// from by then. This relies on both being declared before m_form in the class.
CatalogEntryDialog::CatalogEntryDialog(DialogRoute *route, CatalogKind kind, CustomQuoteCatalog catalog,
                                       std::optional<CatalogEntry> entry)
    : QObject(route), m_route(route), m_kind(kind), m_catalog(std::move(catalog)), m_entry(std::move(entry)),
      m_form(catalogEntryForm(m_catalog, m_entry)) {}

QWidget *CatalogEntryDialog::buildDialog() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildForm());
    m_errorLine = new MessageLine(MessageLine::Kind::Error);
    column->addWidget(m_errorLine);

    AppButtonConfig cancel;
    cancel.label = QStringLiteral("取消");
    cancel.variant = ButtonVariant::Outline;
    // Popping without a value makes show() return no catalog, so the caller can tell cancelling
    // from saving.
    cancel.onPressed = [this] {
        if (m_route) m_route->pop();
    };
    AppButtonConfig confirm;
    // The presence of m_entry is what separates editing from adding, here and in the title.
    confirm.label = m_entry ? QStringLiteral("保存") : QStringLiteral("新增");
    confirm.variant = ButtonVariant::Primary;
    confirm.onPressed = [this] { submit(); };

    AppDialogConfig config;
    config.title = (m_entry ? QStringLiteral("编辑") : QStringLiteral("新增")) + catalogKindLabel(m_kind);
    config.body = body;
    config.actions = {new AppButton(cancel), new AppButton(confirm)};
    config.closable = true;
    // The long field labels of the device forms read better a little wider.
    config.minWidth = m_kind == CatalogKind::Load ? 280 : 400;
    config.maxWidth = 560;
    m_dialog = new AppDialog(config);
    return m_dialog;
}

// Creates the widgets in the order of the form rows. Text and numeric rows share one field type
// and differ only in the keyboard kind; checking that a number is valid is left to
// buildCatalogEntry().
QWidget *CatalogEntryDialog::buildForm() {
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    bool first = true;
    for (const CatalogFormRow &row : catalogFormRows(m_kind)) {
        switch (row.type) {
        case CatalogFormRow::Type::Divider: column->addWidget(new DividerLine); break;
        case CatalogFormRow::Type::ProductType:
            // Created with an empty config; the refreshSelects() call after the loop supplies
            // label, value and options.
            m_productType = new SelectField({});
            column->addWidget(m_productType);
            break;
        case CatalogFormRow::Type::ControlMode:
            m_controlMode = new SelectField({});
            column->addWidget(m_controlMode);
            break;
        case CatalogFormRow::Type::Text:
        case CatalogFormRow::Type::Numeric: {
            AppTextFieldConfig config;
            config.label = row.label;
            config.isRequired = true;
            // Only the first text or numeric row asks for focus. Dividers and selects do not clear
            // the flag, so a form that starts with a select still focuses its first text field.
            config.autofocus = first;
            config.keyboardType = row.type == CatalogFormRow::Type::Numeric ? TextInputKind::SignedDecimal
                                                                            : TextInputKind::Text;
            config.onSubmit = [this](const QString &) { submit(); };
            auto *field = new AppTextField(config);
            field->setText(m_form.texts.value(row.label));
            // The row label is the key for the widget, for the text in m_form and for the field
            // named by a failure. Labels therefore have to be unique within one kind: a repeated
            // label would replace the earlier field here, and its text would not be read.
            m_fields.insert(row.label, field);
            column->addWidget(field);
            first = false;
            break;
        }
        }
    }
    refreshSelects();
    return form;
}

// Pushes the chosen values of m_form into the selects this kind has; the other pointers stay null.
// Each change handler stores the new value first and then calls this again, because the select
// shows the value in its config.
void CatalogEntryDialog::refreshSelects() {
    if (m_productType) {
        SelectFieldConfig config;
        config.label = QStringLiteral("产品类型");
        config.value = m_form.productType;
        config.options = optionsOf(catalogProductTypes());
        config.onChanged = [this](const QVariant &value) {
            m_form.productType = value.toString();
            refreshSelects();
        };
        m_productType->applyConfig(std::move(config));
    }
    if (m_controlMode) {
        SelectFieldConfig config;
        config.label = QStringLiteral("控制方式");
        config.value = m_form.controlMode;
        config.options = optionsOf(catalogControlModes());
        config.onChanged = [this](const QVariant &value) {
            m_form.controlMode = value.toString();
            refreshSelects();
        };
        m_controlMode->applyConfig(std::move(config));
    }
}

void CatalogEntryDialog::submit() {
    // The confirm button and a field's submit key both lead here, so a second trigger can come
    // after the route has finished and must not pop it again.
    if (!m_route || m_route->isFinished()) return;
    // Copies the current text of the fields over the initial texts, so a failed check leaves
    // m_form equal to what the user sees.
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        m_form.texts.insert(it.key(), it.value()->text());
    CatalogEntryResult result = buildCatalogEntry(m_catalog, m_kind, m_entry, m_form);
    if (auto *catalog = std::get_if<CustomQuoteCatalog>(&result)) {
        // The catalog is moved out of the local result, which is not used after this.
        m_route->popWith(std::move(*catalog));
        return;
    }
    const CatalogEntryFailure failure = std::get<CatalogEntryFailure>(std::move(result));
    // The message is kept in m_error as well, so errorMessage() can report it. It stays until a
    // later failure replaces it.
    m_error = failure.message;
    m_errorLine->setMessage(m_error);
    showField(failure.field);
}

void CatalogEntryDialog::showField(const QString &label) {
    // value() gives a null pointer for a label without a text field, in which case the message
    // alone is shown.
    AppTextField *field = m_fields.value(label);
    if (!field || !field->editor()) return;
    // Focus moves at once, but scrolling waits for the event loop. The field is the timer's
    // context object, so the callback is dropped if the dialog is destroyed first.
    field->editor()->setFocus(Qt::OtherFocusReason);
    // The message line brings itself into view on the next turn; the field it
    // names comes after it, so that a tall form in a short window ends on the
    // field to correct rather than on the message under the last one.
    QTimer::singleShot(0, field, [field] { revealInScrollArea(field); });
}
