/*
 * Keeps three export buttons in step with what the quote state allows. refresh asks the state for
 * a blocking reason per button and installs either the press action or that reason. It runs once
 * at construction; after that the owner has to call it whenever the state changes, since nothing
 * here listens for changes. Excel and image presses go on to the state, while the receiver diagram
 * is put together here.
 */
#include "app/quote/screen/quote_export_bar.h"

#include "app/async/task_runner.h"
#include "app/quote/screen/quote_dialogs.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/widgets/workbench_buttons.h"

using Json = nlohmann::ordered_json;

namespace {

WorkbenchBarButton *barButton(const QString &label, AppIcon icon) {
    WorkbenchBarButtonConfig config;
    config.label = label;
    config.icon = icon;
    auto *button = new WorkbenchBarButton(config);
    button->setAccessibleName(label);
    return button;
}

// Enabled with `action` exactly when there is no reason; else disabled, showing it.
void apply(WorkbenchBarButton *button, const std::optional<QString> &reason, std::function<void()> action) {
    // Starts from the button's present config so that its label and icon survive the update.
    WorkbenchBarButtonConfig config = button->barConfig();
    config.disabledReason = reason.value_or(QString());
    config.onPressed = reason ? std::function<void()>() : std::move(action);
    button->applyBarConfig(std::move(config));
}

}  // namespace

QuoteExportBar::QuoteExportBar(QuoteScreenState *state, QWidget *dialogs, QWidget *parent)
    : WorkbenchExportBar({}, parent), m_state(state), m_dialogs(dialogs),
      m_receivers(barButton(QStringLiteral("查看接收卡带载图"), icons::eye)),
      m_excel(barButton(QStringLiteral("导出 Excel"), icons::download)),
      m_image(barButton(QStringLiteral("导出图片"), icons::photo)) {
    // The base class began with an empty config because the buttons did not exist yet. They are
    // handed over now, and refresh then sets their first enabled state.
    applyExport({QStringLiteral("导出报价"), {m_receivers, m_excel, m_image}});
    refresh();
}

void QuoteExportBar::refresh() {
    if (!m_state) return;
    apply(m_receivers, m_state->receiversBlockedReason(), [this] { showReceivers(); });
    apply(m_excel, m_state->excelBlockedReason(), [this] {
        // Checked again at press time, because the state may have been destroyed since the last
        // refresh.
        if (m_state) m_state->exportExcel();
    });
    apply(m_image, m_state->exportBlockedReason(), [this] {
        if (m_state) m_state->exportImage();
    });
}

void QuoteExportBar::showReceivers() {
    // The result may also have gone between the last refresh and the press; then no dialog opens.
    if (!m_state || !m_state->result) return;
    const Json screen = quote::valueAt(*m_state->result, "screen");
    const std::optional<Json> control = m_state->control();
    // Without control data the dialog still receives a list of ports, an empty one.
    const Json ports = control ? quote::valueAt(*control, "ports") : Json::array();
    // The dialog shows the result of this moment; nothing in the state changes.
    runDetached(quotedialogs::showReceivers(m_dialogs, screen, m_state->partitions(), ports),
                "Could not show the receiver diagram: ");
}
