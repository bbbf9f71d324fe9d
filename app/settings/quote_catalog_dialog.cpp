/*
 * Runs a catalog editor around one snapshot, m_catalog, which is replaced but never modified in
 * place. The edit, remove and import coroutines each derive a complete new catalog from it and
 * pass that to save, which adopts only what the store hands back. m_busy is the gate they share:
 * it is set for the length of a save and turns away further actions, tab changes and closing.
 * rebuildRows recreates the list when the tab or the snapshot changes, and refresh must follow it,
 * since refresh wires the tabs and footer and sets the enabled state of the new row buttons.
 */
#include "app/settings/quote_catalog_dialog.h"

#include "app/async/task_runner.h"
#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"
#include "app/settings/custom_catalog_entry_dialog.h"
#include "app/settings/settings_parts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/busy_spinner.h"
#include "app/widgets/divider_line.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/workbench_choice_tabs.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Maps the store's error code to the line shown in the dialog. A code not listed here falls
// through to the general "try again" text, so a new code needs a branch only when the user should
// do something else.
QString saveFailureText(const CloudError &error) {
    if (error.code() == QLatin1String("CUSTOM_CATALOG_STALE"))
        return QStringLiteral("目录已在其他设备更新，请重新打开后再操作。");
    if (error.code() == QLatin1String(CloudProjects::kCustomCatalogAccountChanged))
        return QStringLiteral("账号已切换，请重新打开设置。");
    if (error.code() == QLatin1String("INVALID_CUSTOM_CATALOG"))
        return QStringLiteral("目录规格无效，请检查填写的内容。");
    return QStringLiteral("保存失败，请重试。");
}

// The primary button's content while a save runs: the spinner where the
// plus icon was, then "保存中".
QWidget *savingContent(const QWidget *button) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(new BusySpinner(14, BusySpinner::Tone::OnPrimary), 0, Qt::AlignVCenter);
    auto *label = new AppLabel(QStringLiteral("保存中"), AppLabel::Tone::Foreground, 14, QFont::Medium);
    // The label sits on the primary button's fill, so its text colour is replaced with the one
    // meant for that fill. The theme is looked up through the button because this content has no
    // parent yet.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, themeFor(button).colors.primaryForeground);
    label->setPalette(palette);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return content;
}

}  // namespace

QWidget *QuoteCatalogDialog::build(DialogRoute *route, Config config) {
    // The state object is owned by the route through its QObject parent, so nothing here deletes
    // it; the returned widget is only the visible part.
    auto *state = new QuoteCatalogDialog(route, std::move(config));
    return state->buildDialog();
}

QuoteCatalogDialog *QuoteCatalogDialog::of(const QWidget *widget) {
    // Gives null when the widget belongs to no route, or when its route carries some other
    // dialog's state.
    DialogRoute *route = DialogRoute::of(widget);
    return route ? route->findChild<QuoteCatalogDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// m_catalog is initialised from m_config, not from the moved-from parameter, which relies on
// m_config being declared first in the class. The fallback to an empty catalog keeps m_catalog
// non-null, as entries() and the edit actions dereference it unchecked.
QuoteCatalogDialog::QuoteCatalogDialog(DialogRoute *route, Config config)
    : QObject(route), m_route(route), m_config(std::move(config)),
      m_catalog(m_config.catalog ? m_config.catalog : CustomQuoteCatalog::empty()) {
    // Esc, the barrier and the close button all ask the route first.
    route->setCanPop([this] { return !m_busy; });
}

// The route pointer clears itself when the route is destroyed, so this is also false after the
// route has gone.
bool QuoteCatalogDialog::shown() const { return m_route && !m_route->isFinished(); }

QWidget *QuoteCatalogDialog::buildDialog() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QStringList captions;
    for (const CatalogKind kind : kCatalogKinds)
        captions << catalogKindCaption(kind);
    // The tabs and both footer buttons are created bare; refresh gives them their handlers and
    // labels, so those are written in one place.
    m_tabs = new WorkbenchChoiceTabs({captions, 0, {}});
    column->addWidget(m_tabs);

    m_card = new CardSurface(8, true);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_card);
    m_errorLine = new MessageLine(MessageLine::Kind::Error);
    column->addWidget(m_errorLine);

    m_import = new AppButton();
    m_add = new AppButton();
    AppDialogConfig config;
    config.title = QStringLiteral("自定义报价配置");
    config.body = body;
    config.actions = {m_import, m_add};
    config.closable = true;
    config.minWidth = 280;
    config.maxWidth = 560;
    m_dialog = new AppDialog(config);
    // m_dialog has to be set by now: refresh returns at once without it, which would leave the
    // footer and tabs unwired.
    rebuildRows();
    refresh();
    return m_dialog;
}

void QuoteCatalogDialog::selectKind(CatalogKind kind) {
    // The busy check keeps the list on the tab whose entry is being saved, even when the call does
    // not come from the tabs.
    if (m_busy || kind == m_kind) return;
    m_kind = kind;
    rebuildRows();
    refresh();
}

void QuoteCatalogDialog::rebuildRows() {
    // takeAt only detaches an item from the layout, so the item and its widget have to be freed
    // separately.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();  // gone from the card now, freed once its events are done
            widget->deleteLater();
        }
        delete item;
    }
    // These are plain pointers to buttons now queued for deletion. They are dropped before new
    // rows are added, otherwise refresh would reach freed widgets.
    m_rowButtons.clear();
    m_empty = nullptr;
    const QList<CatalogEntry> list = entries();
    if (list.isEmpty()) {
        m_empty = new AppLabel(QStringLiteral("暂无") + catalogKindLabel(m_kind), AppLabel::Tone::Muted);
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setContentsMargins(16, 24, 16, 24);
        m_rows->addWidget(m_empty);
        return;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Dividers go between rows only: three entries give three rows and two dividers.
        if (i > 0) m_rows->addWidget(new DividerLine);
        m_rows->addWidget(makeRow(list[i]));
    }
}

QWidget *QuoteCatalogDialog::makeRow(const CatalogEntry &entry) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 8, 8);
    line->setSpacing(4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(entry.title, 14, QFont::DemiBold);
    texts->addWidget(title);
    if (entry.detail) texts->addWidget(new ElidedLabel(*entry.detail, 12, QFont::Normal, ElidedLabel::Tone::Muted));
    line->addLayout(texts, 1);

    // Creates the button without a handler and records it in m_rowButtons, which is how refresh
    // can disable it during a save.
    const auto button = [this, line](AppIcon icon, const QString &tooltip) {
        AppIconButtonConfig config;
        config.icon = icon;
        config.tooltip = tooltip;
        auto *iconButton = new AppIconButton(config);
        line->addWidget(iconButton, 0, Qt::AlignVCenter);
        m_rowButtons << iconButton;
        return iconButton;
    };
    AppIconButton *editButton = button(icons::pencil, QStringLiteral("编辑 ") + entry.title);
    AppIconButton *deleteButton = button(icons::trash, QStringLiteral("删除 ") + entry.title);
    // The row's actions keep the entry as it was listed; the buttons are
    // made anew whenever the list changes.
    const auto actions = std::make_shared<CatalogEntry>(entry);
    AppIconButtonConfig editConfig = editButton->config();
    // The coroutine takes its entry by value, so it keeps its own copy while it is suspended, even
    // if the row and this handler are deleted in the meantime.
    editConfig.onPressed = [this, actions] { runDetached(edit(*actions), "Could not edit the custom catalog: "); };
    editButton->applyConfig(std::move(editConfig));
    AppIconButtonConfig deleteConfig = deleteButton->config();
    deleteConfig.onPressed = [this, actions] {
        runDetached(remove(*actions), "Could not delete from the custom catalog: ");
    };
    deleteButton->applyConfig(std::move(deleteConfig));
    return row;
}

// Brings every control in line with m_kind, m_busy, m_error and the snapshot. It can be repeated
// freely, and has to be called after any of these change.
void QuoteCatalogDialog::refresh() {
    if (!m_dialog) return;
    const bool idle = !m_busy;
    WorkbenchChoiceTabsConfig tabs = m_tabs->config();
    // The kind's numeric value serves as the tab index, so the enum order has to match
    // kCatalogKinds, from which the captions were built.
    tabs.index = static_cast<int>(m_kind);
    // The index is clamped to the four tabs before the lookup: 7 would select the last kind and -1
    // the first.
    tabs.onChanged = idle ? std::function<void(int)>(
                                [this](int index) { selectKind(kCatalogKinds[std::clamp(index, 0, 3)]); })
                          : nullptr;
    m_tabs->applyConfig(std::move(tabs));
    m_tabs->setEnabled(idle);
    for (AppIconButton *button : std::as_const(m_rowButtons))
        button->setEnabled(idle);

    // Import is offered only while the local catalog holds something the current one lacks, so the
    // button goes away once a stored catalog contains it all.
    const bool offerImport = m_config.localCatalog && !m_catalog->contains(*m_config.localCatalog);
    AppButtonConfig import;
    import.label = QStringLiteral("导入本机配置");
    import.variant = ButtonVariant::Outline;
    if (idle) import.onPressed = [this] { runDetached(importLocal(), "Could not import the local catalog: "); };
    m_import->applyConfig(std::move(import));
    m_import->setVisible(offerImport);

    AppButtonConfig add;
    add.variant = ButtonVariant::Primary;
    add.label = idle ? QStringLiteral("新增") + catalogKindLabel(m_kind) : QStringLiteral("保存中");
    // Set explicitly because the busy state shows custom content, and the button should still have
    // a name for assistive tools.
    add.accessibleName = add.label;
    if (idle) {
        add.icon = icons::plus;
        add.onPressed = [this] { runDetached(edit(std::nullopt), "Could not add to the custom catalog: "); };
    } else {
        add.content = savingContent(m_add);
    }
    m_add->applyConfig(std::move(add));
    // The import button may just have appeared or vanished and the add button's caption changed,
    // so the footer is laid out again.
    m_dialog->relayoutFooter();

    m_errorLine->setMessage(m_error);
    setDialogClosable(m_dialog, idle);
}

QCoro::Task<> QuoteCatalogDialog::edit(std::optional<CatalogEntry> entry) {
    if (m_busy || !shown()) co_return;
    QPointer<QuoteCatalogDialog> self(this);
    // The entry dialog works on the kind and catalog current at this moment and yields a whole
    // catalog, not a single entry. A missing entry means adding a new one.
    std::optional<CustomQuoteCatalog> result = co_await CatalogEntryDialog::show(m_dialog, m_kind, *m_catalog,
                                                                                 std::move(entry));
    // self is tested first, because shown() and m_busy read members of an object that may have
    // been destroyed during the wait. The busy flag is checked again since another save could have
    // begun meanwhile.
    if (!self || !shown() || m_busy || !result) co_return;
    co_await save(std::make_shared<const CustomQuoteCatalog>(std::move(*result)));
}

QCoro::Task<> QuoteCatalogDialog::remove(CatalogEntry entry) {
    if (m_busy || !shown()) co_return;
    QPointer<QuoteCatalogDialog> self(this);
    const QString title = QStringLiteral("删除「") + entry.title + QStringLiteral("」？");
    const bool confirmed = co_await confirmDestructive(m_dialog, title,
                                                       QStringLiteral("删除后，新报价将无法选择此配置。"),
                                                       QStringLiteral("删除"), 400);
    if (!self || !shown() || m_busy || !confirmed) co_return;
    // The entry is removed from the catalog as it stands after the confirmation, not from a copy
    // taken before the question was asked.
    co_await save(std::make_shared<const CustomQuoteCatalog>(catalogWithoutEntry(*m_catalog, entry)));
}

QCoro::Task<> QuoteCatalogDialog::importLocal() {
    if (m_busy || !shown() || !m_config.localCatalog) co_return;
    // The local rows first; the current catalog's rows win on equal ids.
    co_await save(std::make_shared<const CustomQuoteCatalog>(m_config.localCatalog->including(*m_catalog)));
}

QCoro::Task<> QuoteCatalogDialog::save(CustomQuoteCatalogPtr catalog) {
    if (!catalog || m_busy || !shown()) co_return;
    QPointer<QuoteCatalogDialog> self(this);
    // Set before the first suspension, so a second press arriving during the save stops at the
    // guard above.
    m_busy = true;
    m_error.reset();
    refresh();
    // The callback is copied: the dialog may be gone when the save returns.
    const auto onSave = m_config.onSave;
    CustomQuoteCatalogPtr stored;
    std::optional<QString> failure;
    std::exception_ptr fault;
    try {
        if (!onSave) throw std::runtime_error("the custom catalog has no store");
        stored = co_await onSave(catalog);
        // A null result counts as a failure; adopting it would break the rule that m_catalog is
        // never null.
        if (!stored) throw std::runtime_error("the store returned no catalog");
    } catch (const CloudError &error) {
        failure = saveFailureText(error);
    } catch (const std::exception &) {
        failure = QStringLiteral("保存失败，请重试。");
    } catch (...) {
        failure = QStringLiteral("保存失败，请重试。");
        // An exception of unknown type is kept and rethrown at the end, after the dialog has
        // become usable again, so the caller still learns of it.
        fault = std::current_exception();
    }
    if (self && shown()) {
        // stored is set exactly when failure is empty. After a failed save the old snapshot and
        // its rows stay, and only the error line changes.
        if (stored) {
            m_catalog = stored;
            rebuildRows();
        }
        m_error = failure;
        // Cleared before refresh, which reads it to enable the buttons again, including those
        // rebuildRows has just made.
        m_busy = false;
        refresh();
    }
    if (fault) std::rethrow_exception(fault);
}
