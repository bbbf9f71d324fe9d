/*
 * Shows the list of saved quotes and the dialog with one saved quote, both driven by the screen
 * state. The panel's refresh rebuilds its buttons and rows from the state and sends presses back
 * to it as method calls. The dialog builds its read-only paper once, while its two buttons follow
 * the state's changed signal. showSnapshot waits for the dialog and tells its caller whether the
 * user chose to edit.
 */
#include "app/quote/screen/quote_history_panel.h"

#include "app/quote/sheet/quote_report.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/record_list.h"
#include "app/widgets/section_heading.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

AppButton *outlineButton(const QString &label, QWidget *parent) {
    AppButtonConfig config;
    config.label = label;
    config.variant = ButtonVariant::Outline;
    config.expand = true;
    return new AppButton(config, parent);
}

// Changes the action alone and keeps the label and look from the current config. An empty function
// takes the action away.
void setPressed(AppButton *button, std::function<void()> onPressed) {
    AppButtonConfig config = button->config();
    config.onPressed = std::move(onPressed);
    button->applyConfig(config);
}

}  // namespace

QuoteHistoryPanel::QuoteHistoryPanel(QuoteScreenState *state, QWidget *parent) : QWidget(parent), m_state(state) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_heading = new SectionHeading(QStringLiteral("报价表记录"), this);
    AppIconButtonConfig newQuote;
    newQuote.icon = icons::plus;
    newQuote.tooltip = QStringLiteral("新建报价单");
    m_newQuote = new AppIconButton(newQuote, this);
    header->addWidget(m_heading, 1);
    header->addWidget(m_newQuote);
    column->addLayout(header);
    m_draft = outlineButton(QStringLiteral("提交本地报价草稿"), this);
    m_retry = outlineButton(QStringLiteral("重试加载记录"), this);
    m_empty = new AppLabel(QString(), AppLabel::Tone::Muted, 13, QFont::Normal, this);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_list = new RecordList(std::nullopt, this);
    for (QWidget *part : {static_cast<QWidget *>(m_draft), static_cast<QWidget *>(m_retry),
                          static_cast<QWidget *>(m_empty), static_cast<QWidget *>(m_list)})
        column->addWidget(part);
    column->addStretch(1);  // given more height than it needs, the panel stays packed at the top
    // Comes last because it touches all the widgets made above. It also reads the state, which
    // therefore must not be null when the panel is built.
    refresh();
}

void QuoteHistoryPanel::refresh() {
    const QuoteScreenState &state = *m_state;
    AppIconButtonConfig newQuote = m_newQuote->config();
    // A new quote has to wait for the catalogue as well as for a running operation.
    newQuote.onPressed = state.busy || state.catalogLoading ? std::function<void()>() : [this] { m_state->newQuote(); };
    m_newQuote->applyConfig(newQuote);

    m_draft->setVisible(state.pendingDraft.has_value());
    // The button stays visible while the state is busy but loses its action, so one draft cannot
    // be submitted twice in a row by quick presses.
    setPressed(m_draft, state.busy ? std::function<void()>() : [this] { m_state->retryQuoteDraft(); });
    m_retry->setVisible(state.historyFailed);
    // Unlike the other actions, reloading is not held back while the state is busy.
    setPressed(m_retry, [this] { m_state->reloadHistory(); });

    const bool empty = state.historyRows.empty();
    m_empty->setText(state.signedInUser() ? QStringLiteral("暂无报价记录") : QStringLiteral("登录后查看报价记录"));
    // After a failed load the retry button stands alone; the text would wrongly claim that there
    // are no records.
    m_empty->setVisible(!state.historyFailed && empty);

    QList<std::pair<QString, RecordListRowConfig>> rows;
    for (const Json &row : state.historyRows) {
        const std::optional<QString> id = quote::textAt(row, "id");
        // Pin, delete and highlight work by id, so a row without one is left out.
        if (!id) continue;
        RecordListRowConfig config;
        config.name = quote::textAt(row, "name").value_or(QString());
        // The time is in milliseconds since the epoch; a row without an integer time is listed
        // without one.
        if (const auto created = row.find("createdAt"); created != row.end() && created->is_number_integer())
            config.time = QDateTime::fromMSecsSinceEpoch(created->get<qint64>());
        // The id is known to be set here, so an absent selection matches no row.
        config.selected = state.selectedHistoryId == id;
        const auto pinned = row.find("pinnedAt");
        // Both a missing and a null pin time mean not pinned.
        config.pinned = pinned != row.end() && !pinned->is_null();
        if (!state.busy) {
            // The handlers hold their own copy of the row, because the state may replace its rows
            // before the press. While busy no handlers are set, so a row cannot start a second
            // operation.
            config.onPressed = [this, row] { m_state->openHistory(row); };
            // Fixed from the pin shown now, so the press does what the row displayed.
            const QString action = config.pinned ? QStringLiteral("unpin") : QStringLiteral("pin");
            config.onPin = [this, row, action] { m_state->startChangeHistory(row, action); };
            config.onDelete = [this, row] { m_state->startChangeHistory(row, QStringLiteral("delete")); };
        }
        rows.append({*id, config});
    }
    m_list->setRows(rows);
    // Asks the rows built here, not the state's, since rows without an id were skipped.
    m_list->setVisible(!rows.isEmpty());
}

// ---- the snapshot paper ----

QuoteSnapshotPaper::QuoteSnapshotPaper(QuoteReportConfig config, QWidget *parent)
    : QScrollArea(parent), m_report(new QuoteReport(std::move(config))) {
    setFrameShape(QFrame::NoFrame);
    // layoutPaper sizes the page itself, so the scroll area must not stretch it.
    setWidgetResizable(false);
    // The area asks for the full paper height through heightForWidth, so vertical scrolling is
    // left to whatever surrounds it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page between the scroll area and the report gives the report room to be centred when the
    // area is wider than the paper.
    auto *page = new QWidget;
    m_report->setParent(page);
    setWidget(page);
    useKitScrollBars(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes a surrounding layout ask heightForWidth; the plain size hint would fit one width
    // alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int QuoteSnapshotPaper::paperWidth(int available) { return std::clamp(available, kMinWidth, kMaxWidth); }

int QuoteSnapshotPaper::heightForWidth(int width) const {
    // Below the minimum width the paper keeps that minimum and scrolls sideways, so the bar's
    // height is added or it would cover the last lines.
    const int bar = width < kMinWidth ? horizontalScrollBar()->sizeHint().height() : 0;
    return m_report->heightForWidth(paperWidth(width)) + bar;
}

QSize QuoteSnapshotPaper::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

// The dialog may be narrower than the paper: it then scrolls sideways.
QSize QuoteSnapshotPaper::minimumSizeHint() const { return {120, heightForWidth(120)}; }

void QuoteSnapshotPaper::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    layoutPaper();
}

void QuoteSnapshotPaper::layoutPaper() {
    // Computes the same paper width as heightForWidth does, so the height asked for and the height
    // laid out agree.
    const int paper = paperWidth(width());
    const int height = m_report->heightForWidth(paper);
    setHorizontalScrollBarPolicy(overflows() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int pageWidth = std::max(width(), paper);
    widget()->resize(pageWidth, height);
    // Centres the paper: a page 200 wider than the paper leaves 100 on the left. When the paper is
    // the wider one, the page takes its width and the offset is 0.
    m_report->setGeometry((pageWidth - paper) / 2, 0, paper, height);
}

// ---- the snapshot dialog ----

namespace quotehistoryview {

namespace {

QWidget *buildSnapshotDialog(DialogRoute *route, QPointer<QuoteScreenState> state,
                             const QuoteScreenState::SnapshotPtr &snapshot) {
    // Built once from the snapshot's quote, so later changes in the state do not alter the paper
    // on show. readOnlyConfig removes the editing links and editors first.
    auto *paper = new QuoteSnapshotPaper(quote_export::readOnlyConfig(state->paper(snapshot->quote)));
    AppButton *edit = dialogFooterButton(QStringLiteral("编辑"), ButtonVariant::Outline, nullptr);
    AppButton *exportButton = dialogFooterButton(QStringLiteral("导出 Excel"), ButtonVariant::Primary, nullptr);
    const auto refresh = [state, snapshot, route, edit, exportButton] {
        if (!state) return;
        // Closing the route with true is how the choice to edit reaches showSnapshot.
        setPressed(edit, state->canEditSnapshot() ? std::function<void()>([route] { route->popWith(true); })
                                                  : std::function<void()>());
        setPressed(
            exportButton, snapshot->exporting ? std::function<void()>() : [state, snapshot] {
                if (state) state->exportSnapshot(snapshot);
            });
    };
    refresh();
    // The edit button is the connection's context, so the connection ends with it and refresh is
    // not called on a deleted button.
    QObject::connect(state, &QuoteScreenState::changed, edit, refresh);

    AppDialogConfig config;
    config.title = quote::textAt(snapshot->quote, "name").value_or(QString());
    config.body = paper;
    config.actions = {edit, exportButton};
    config.maxWidth = kSnapshotDialogMaxWidth;
    auto *dialog = new AppDialog(config);
    dialog->setObjectName(QStringLiteral("QuoteSnapshotDialog"));
    return dialog;
}

}  // namespace

QCoro::Task<bool> showSnapshot(QPointer<QWidget> context, QPointer<QuoteScreenState> state,
                               QuoteScreenState::SnapshotPtr snapshot) {
    // Taken by value, the pointers stay in the coroutine's frame while the dialog is open. Without
    // a host, state or snapshot no dialog opens and the answer is false.
    if (!context || !state || !snapshot) co_return false;
    const std::optional<bool> edit = co_await showAppDialog<bool>(context, [state, snapshot](DialogRoute *route) {
        return buildSnapshotDialog(route, state, snapshot);
    });
    // A dialog closed without a choice gives no value, which counts as not editing.
    co_return edit.value_or(false);
}

}  // namespace quotehistoryview
