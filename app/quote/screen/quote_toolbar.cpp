/*
 * Builds the toolbar's buttons without actions and lets refresh() decide from the screen state
 * which are shown, which can be pressed and what they do. The two groups are laid out by a
 * TwoEndsRow that becomes the bar's child. Actions hold a guarded pointer to the state, so a press
 * after the state is gone does nothing. A button's config is applied again only when something
 * visible or its enabled state changes.
 */
#include "app/quote/screen/quote_toolbar.h"

#include "app/quote/screen/quote_screen_state.h"
#include "app/widgets/app_button.h"
#include "app/widgets/two_ends_row.h"
#include "app/widgets/workbench_buttons.h"

#include <QHBoxLayout>

namespace {

constexpr AppIcon kImport{60906};     // file-import
constexpr AppIcon kRefresh{60179};    // refresh
constexpr AppIcon kSave{60258};       // device-floppy
constexpr AppIcon kCalculate{60288};  // calculator

using Action = std::function<void()>;

AppButton *barButton(const QString &label, ButtonVariant variant, AppIcon icon = {}) {
    AppButtonConfig config;
    config.label = label;
    config.icon = icon;
    config.variant = variant;
    config.size = ButtonSize::Small;
    return new AppButton(config);
}

// The buttons are created without a parent; adding them to this widget's layout gives them one,
// and with it an owner.
QWidget *group(const QList<QWidget *> &children) {
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *child : children)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    return widget;
}

// Shows the button and gives it the action (absent: disabled), only when that changes.
void applyButton(AppButton *button, bool shown, bool enabled, const Action &action) {
    // isHidden() reads the button's own flag. isVisible() would also be false whenever the bar
    // itself is not on screen, and so could not tell whether the button needs changing.
    if (button->isHidden() == shown) button->setVisible(shown);
    // Compares only whether an action is present, so an enabled button keeps the action it already
    // has. That holds as long as a button is given the same behaviour at every refresh.
    if (bool(button->config().onPressed) == enabled) return;
    AppButtonConfig config = button->config();
    config.onPressed = enabled ? action : Action();
    button->applyConfig(config);
}

}  // namespace

QuoteToolbar::QuoteToolbar(QuoteScreenState *state, QWidget *parent) : WorkbenchBar({}, parent), m_state(state) {
    m_bringDrawing = barButton(QStringLiteral("带入绘图"), ButtonVariant::Outline, kImport);
    m_typedSize = barButton(QStringLiteral("手输尺寸"), ButtonVariant::Ghost);
    m_refresh = barButton(QStringLiteral("刷新目录"), ButtonVariant::Ghost, kRefresh);
    m_detach = barButton(QStringLiteral("切换为新报价"), ButtonVariant::Ghost);
    m_primary = new WorkbenchPrimaryAction({QStringLiteral("生成报价"), kCalculate, {}});
    m_row = new TwoEndsRow(group({m_bringDrawing, m_typedSize}), group({m_refresh, m_detach, m_primary}));
    WorkbenchBarConfig bar;
    bar.child = m_row;
    bar.toolbar = WorkbenchToolbar::Workspace;
    applyConfig(bar);
    // Has to follow the creation of all buttons and the row, which refresh() uses unchecked.
    refresh();
}

void QuoteToolbar::refresh() {
    // The state is held by a QPointer and may have been destroyed before the toolbar; the controls
    // then keep their last look.
    if (!m_state) return;
    QuoteScreenState *state = m_state;
    const QPointer<QuoteScreenState> guard(state);
    const bool locked = state->toolbarLocked();
    applyButton(m_bringDrawing, true, state->canBringDrawing(), [guard] {
        if (guard) guard->bringDrawing();
    });
    // Visibility and enabling are separate: the button shows while a drawing is taken over, but
    // stays disabled while the toolbar is locked.
    applyButton(m_typedSize, state->drawing.has_value(), !locked, [guard] {
        if (guard) guard->useTypedSize();
    });
    applyButton(m_refresh, true, state->canRefreshCatalog(), [guard] {
        if (guard) guard->refreshCatalog();
    });
    applyButton(m_detach, state->openQuote.has_value(), !locked, [guard] {
        if (guard) guard->detachOpenQuote();
    });

    const QuoteScreenState::PrimaryAction action = state->primaryAction();
    const AppIcon icon = action == QuoteScreenState::PrimaryAction::Saved  ? icons::check
                         : action == QuoteScreenState::PrimaryAction::Save ? kSave
                                                                           : kCalculate;
    const QString label = state->primaryActionLabel();
    const bool enabled = state->primaryActionEnabled();
    const AppButtonConfig &shown = m_primary->config();
    // One button serves saving, saved and calculating, so label and icon are compared along with
    // the enabled state.
    if (shown.label != label || shown.icon != icon || bool(shown.onPressed) != enabled) {
        m_primary->applyAction({label, icon,
                                enabled ? Action([guard] {
                                    if (guard) guard->runPrimaryAction();
                                })
                                        : Action()});
    }
    // Showing a button or changing the primary label can alter the width of a group, so the row is
    // placed anew after all buttons are settled.
    m_row->updateGeometry();
    m_row->placeGroups();
}
