/*
 * Assembles the quote workspace and connects it to one QuoteScreenState, which holds the data and
 * drives the flows. The state asks for dialogs through callbacks set in the constructor and
 * announces changes by signal; scheduleRefresh gathers those into one refresh(), which pushes the
 * state into every panel. placeSettings decides by width where the settings form and the options
 * panel live, and moves the same widgets instead of making new ones. It runs on every resize and
 * inside every refresh, because the catalog matters too.
 */
#include "app/quote/screen/quote_screen.h"

#include "app/quote/screen/quote_dialogs.h"
#include "app/quote/screen/quote_export_bar.h"
#include "app/quote/screen/quote_history_panel.h"
#include "app/quote/screen/quote_options_panel.h"
#include "app/quote/screen/quote_paper_view.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/quote/screen/quote_toolbar.h"
#include "app/theme/motion_policy.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_popover.h"  // SelectField::menu() needs the whole type
#include "app/widgets/app_text_field.h"
#include "app/widgets/blocking_card.h"
#include "app/widgets/date_field.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_bar.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_content.h"
#include "app/widgets/workbench_sidebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Creates every widget once, then gives the state its callbacks, and connects its signals last.
// Order matters: the sheet's editors are children of the report, so m_paper comes before them, and
// the closing refresh() needs all panels.
QuoteScreen::QuoteScreen(CloudProjects *cloud, QuoteDrawing quoteDrawing, QWidget *parent)
    : ToolScreen(parent), m_cloud(cloud), m_state(new QuoteScreenState(cloud, this)) {
    setObjectName(QStringLiteral("QuoteScreen"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebarBody = new QWidget;
    m_sidebarColumn = new QVBoxLayout(sidebarBody);
    m_sidebarColumn->setContentsMargins(0, 0, 0, 0);
    WorkbenchSidebarConfig sidebar;
    sidebar.title = QStringLiteral("屏体设置");
    sidebar.child = sidebarBody;
    sidebar.padding = QMargins(16, 8, 16, 16);
    m_sidebar = new WorkbenchSidebar(sidebar, this);
    row->addWidget(m_sidebar);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_toolbar = new QuoteToolbar(m_state, column);
    columnLayout->addWidget(m_toolbar);

    m_body = new QScrollArea(column);
    m_body->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width but not below its minimum, which is how the
    // paper view's minimum width makes this area scroll sideways in two-panel mode.
    m_body->setWidgetResizable(true);
    auto *bodyInner = new QWidget;
    m_bodyColumn = new QVBoxLayout(bodyInner);
    m_bodyColumn->setContentsMargins(12, 12, 12, 12);
    m_bodyColumn->setSpacing(12);
    m_bodyHeading = new SectionHeading(QStringLiteral("屏体设置"), bodyInner);
    m_bodyColumn->addWidget(m_bodyHeading);
    m_options = new QuoteOptionsPanel(m_state, bodyInner);
    m_bodyColumn->addWidget(m_options);
    AppButtonConfig missing;
    missing.label = QStringLiteral("填写缺少的单价");
    missing.variant = ButtonVariant::Outline;
    m_missingPrices = new AppButton(missing, bodyInner);
    m_bodyColumn->addWidget(m_missingPrices, 0, Qt::AlignLeft);
    // The title, contact, date, validity and phone editors below are all created inside this
    // view's report, so it has to exist first.
    m_paper = new QuotePaperView(bodyInner);
    m_bodyColumn->addWidget(m_paper);
    m_titleEditor = sheetField(QStringLiteral("报价单标题"), QStringLiteral("LED显示屏报价表"), TextInputKind::Text,
                               [this](const QString &text) { m_state->setTitleText(text); });
    m_titleEditor->setFixedWidth(420);
    m_contactEditor = sheetField(QStringLiteral("联系人"), QStringLiteral("请输入联系人"), TextInputKind::Text,
                                 [this](const QString &text) { m_state->setContactText(text); });
    DateFieldConfig date;
    // The sheet's cell prints the label above each of its editors.
    date.label = QStringLiteral("报价日期");
    date.labelShown = false;
    m_dateEditor = new DateField(date, m_paper->report());
    SelectFieldConfig validity;
    validity.label = QStringLiteral("有效期限");
    validity.labelShown = false;
    validity.searchable = true;
    // The values are turned into int because refreshDateAndValidity selects the current one with
    // an int QVariant.
    for (const quote::Choice &choice : QuoteScreenState::validityOptions())
        validity.options.append({QVariant(choice.value.toInt()), choice.label, {}});
    m_validityEditor = new SelectField(validity, m_paper->report());
    m_phoneEditor = sheetField(QStringLiteral("联系电话"), QStringLiteral("请输入联系电话"), TextInputKind::Phone,
                               [this](const QString &text) { m_state->setPhoneText(text); });
    m_bodyColumn->addStretch(1);
    m_body->setWidget(bodyInner);
    useKitScrollBars(m_body);
    // A wide body shows the paper beside the quote settings; a narrow one
    // stacks them in the one scroller (placeSettings moves the panel).
    auto *bodyArea = new QWidget(column);
    auto *bodyRow = new QHBoxLayout(bodyArea);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    bodyRow->addWidget(m_body, 1);
    auto *inspectorBody = new QWidget;
    m_inspectorColumn = new QVBoxLayout(inspectorBody);
    m_inspectorColumn->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last; placeSettings inserts the options panel at index 0, above it, so the
    // panel keeps to the top.
    m_inspectorColumn->addStretch(1);
    WorkbenchSidebarConfig inspector;
    inspector.title = QStringLiteral("报价设置");
    inspector.inspector = true;
    inspector.showTitle = false;
    inspector.child = inspectorBody;
    inspector.width = kInspectorMinWidth;
    inspector.padding = QMargins(12, 12, 12, 12);
    m_inspector = new WorkbenchSidebar(inspector, bodyArea);
    // Hidden until placeSettings finds enough width and a catalog.
    m_inspector->hide();
    bodyRow->addWidget(m_inspector);
    columnLayout->addWidget(bodyArea, 1);
    m_exportBar = new QuoteExportBar(m_state, this, column);
    columnLayout->addWidget(m_exportBar);

    WorkbenchContentConfig content;
    content.child = column;
    content.inset = 3.5;
    m_content = new WorkbenchContent(content, this);
    row->addWidget(m_content, 1);

    // Starts without a parent; placeSettings puts it into the sidebar or the body column at the
    // end of this constructor.
    m_settings = new QWidget;
    auto *settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(24);
    m_form = new QuoteSettingsForm(m_state, m_settings);
    settings->addWidget(m_form);
    m_history = new QuoteHistoryPanel(m_state, m_settings);
    settings->addWidget(m_history);
    settings->addStretch(1);

    m_blocking = new BlockingCard(this);

    // The dialog callbacks carry a guarded pointer, which turns null when the screen is destroyed,
    // so they never hold a dangling widget.
    QPointer<QWidget> context(this);
    m_state->setVariantChooser([context](QString title, QList<quote::Choice> variants) {
        return quotedialogs::chooseVariant(context, std::move(title), std::move(variants));
    });
    m_state->setFieldAsker([context](QString title, QString text, QString hint, QuoteScreenState::FieldCheck check) {
        return quotedialogs::editField(context, std::move(title), std::move(text), std::move(hint), std::move(check));
    });
    m_state->setAmountAsker([context](QString title, QString text) {
        return quotedialogs::editAmount(context, std::move(title), std::move(text));
    });
    m_state->setMissingAsker(
        [context](nlohmann::ordered_json lines) { return quotedialogs::fillMissing(context, std::move(lines)); });
    m_state->setCustomItemAsker([context](std::optional<nlohmann::ordered_json> item) {
        return quotedialogs::editCustomItem(context, std::move(item));
    });
    m_state->setConfirmer([context](QuoteScreenState::Question question) -> QCoro::Task<bool> {
        ConfirmDialogConfig confirm;
        confirm.title = question.title;
        confirm.text = question.text;
        confirm.yesLabel = question.yesLabel;
        // A destructive question gets the destructive button style; title, text and label are
        // passed on as the state worded them.
        confirm.yesVariant = question.destructive ? ButtonVariant::Destructive : ButtonVariant::Primary;
        return askConfirm(context, std::move(confirm));
    });
    m_state->setNewQuoteHook([this] { startNewQuote(); });
    // Guarded like the context, because the snapshot dialog runs as a coroutine that can outlast
    // the call that started it.
    QPointer<QuoteScreenState> state(m_state);
    m_state->setSnapshotShower([context, state](QuoteScreenState::SnapshotPtr snapshot) {
        return quotehistoryview::showSnapshot(context, state, std::move(snapshot));
    });
    m_state->setDrawingSource(std::move(quoteDrawing));
    // The exported picture is the sheet at the width it is shown at.
    m_state->setPaperWidthSource([this] {
        const QuoteReport *sheet = m_paper->report();
        return sheet->isVisible() ? sheet->width() : 0;
    });
    connect(m_state, &QuoteScreenState::changed, this, &QuoteScreen::scheduleRefresh);
    connect(m_state, &QuoteScreenState::notice, this, &QuoteScreen::showNotice);
    placeSettings();
    refresh();
}

// Takes a notice that is still showing down together with the screen.
QuoteScreen::~QuoteScreen() { m_toast.dismiss(); }

// Gives the shared empty catalog when none is configured, so callers get a usable pointer without
// a check of their own.
CustomQuoteCatalogPtr QuoteScreen::customCatalog() const {
    const CustomQuoteCatalogPtr &catalog = config().customCatalog;
    return catalog ? catalog : CustomQuoteCatalog::empty();
}

// isHidden() reports the sidebar's own flag. isVisible() would also be false while the screen
// itself is not shown, and would give the wrong answer there.
bool QuoteScreen::sidebarShown() const { return !m_sidebar->isHidden(); }

// The state learns of the new activity and catalog first; the queued refresh then shows the
// outcome.
void QuoteScreen::configChanged(const ToolScreenConfig &) {
    m_state->configure(isActive(), customCatalog());
    scheduleRefresh();
}

void QuoteScreen::resizeEvent(QResizeEvent *event) {
    ToolScreen::resizeEvent(event);
    placeSettings();
}

// Chooses among three arrangements: one column, sidebar plus body, or sidebar, body and inspector.
// Each move is guarded by a parent comparison, so calling this again at the same width moves
// nothing, and adding a widget to another layout also takes it out of its old one.
void QuoteScreen::placeSettings() {
    const bool beside = width() >= kSidebarFrom;
    WorkbenchSidebarConfig sidebar = m_sidebar->config();
    const int sidebarWidth = int(WorkbenchSidebar::widthFor(width()));
    if (sidebar.width != sidebarWidth) {
        sidebar.width = sidebarWidth;  // the same child: the sidebar keeps it
        m_sidebar->applyConfig(sidebar);
    }
    m_sidebar->setVisible(beside);
    m_bodyHeading->setVisible(!beside);
    // One settings column, moved between the sidebar and the body so that
    // its editors keep their state.
    if (beside && m_settings->parentWidget() != m_sidebarColumn->parentWidget()) {
        // The form is the column's only content, so appending is enough here; in the body its
        // position matters.
        m_sidebarColumn->addWidget(m_settings);
    } else if (!beside && m_settings->parentWidget() != m_bodyHeading->parentWidget()) {
        // Index 1 is right below the body heading, which holds index 0 even while hidden.
        m_bodyColumn->insertWidget(1, m_settings);
    }
    // The quote settings beside the paper once the body is wide enough, the
    // same panel (and its editors' state) moved, never rebuilt.
    // Without a catalog there are no quote settings: no empty panel either,
    // the paper takes the width.
    const int body = width() - (beside ? sidebarWidth : 0);
    const bool twoPanels = beside && body >= kTwoPanelsFrom && m_state->publicCatalog.has_value();
    if (twoPanels) {
        WorkbenchSidebarConfig inspector = m_inspector->config();
        // About a quarter of the body, within the limits: a body of 1200 asks for 312 before
        // clamping.
        const int inspectorWidth = std::clamp(int(0.26 * body), kInspectorMinWidth, kInspectorMaxWidth);
        if (inspector.width != inspectorWidth) {
            inspector.width = inspectorWidth;
            m_inspector->applyConfig(inspector);
        }
        if (m_options->parentWidget() != m_inspectorColumn->parentWidget())
            m_inspectorColumn->insertWidget(0, m_options);
    } else if (m_options->parentWidget() != m_bodyHeading->parentWidget()) {
        // The place is looked up from the missing-price button, because the index shifts by one
        // depending on whether m_settings is in this column.
        m_bodyColumn->insertWidget(m_bodyColumn->indexOf(m_missingPrices), m_options);
    }
    m_inspector->setVisible(twoPanels);
    // Two panels: the body scrolls both ways, so its sideways bar sits at the
    // foot of the visible paper wherever it is scrolled to. One column: the
    // paper scrolls sideways by itself, inside the settings' scroller.
    m_paper->setScrollsSideways(!twoPanels);
}

// Merges a burst of change signals into one refresh on the next pass of the event loop. Ten
// changes in one handler cost a single rebuild, and no panel is rebuilt in the middle of the
// handler that caused the change.
void QuoteScreen::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // `this` as context drops the pending call if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so a change made during the refresh queues another instead of
        // being lost.
        m_refreshQueued = false;
        refresh();
    });
}

// Pushes the whole state into the widgets in one pass. Blocking is switched on before anything
// else and off after everything else, so the rebuild runs entirely under the card while work is
// going on.
void QuoteScreen::refresh() {
    // The card takes the focus before the rebuild can hide the focused
    // control, and gives it back once the rebuild has shown it again.
    const bool blocked = isActive() && (m_state->catalogLoading || m_state->busy);
    if (blocked)
        m_blocking->setBlocking(true,
                                m_state->catalogLoading ? QStringLiteral("正在加载目录") : QStringLiteral("正在处理"));
    placeSettings();  // the inspector comes and goes with the catalog
    m_form->setVisible(m_state->catalog().has_value());
    m_form->refresh();
    m_options->setVisible(m_state->catalog().has_value());
    m_options->refresh();
    m_toolbar->refresh();
    m_history->refresh();
    AppButtonConfig missing = m_missingPrices->config();
    // An empty function leaves the button without a handler while the state is busy, so a second
    // run cannot start from it.
    missing.onPressed = m_state->busy ? std::function<void()>() : [this] { m_state->startFillMissingPrices(); };
    m_missingPrices->applyConfig(missing);
    m_missingPrices->setVisible(m_state->offersMissingPrices());
    // Starts as the plain printed sheet; the editors are added below only when the state allows
    // editing.
    QuoteReportConfig sheet = m_state->paper();
    m_titleEditor->setText(m_state->titleText);
    m_contactEditor->setText(m_state->contactText);
    m_phoneEditor->setText(m_state->phoneText);
    // Otherwise the config names no editors, and the info rows carry their values as text only.
    if (m_state->editorsShown()) {
        sheet.titleEditor = m_titleEditor;
        // Needs the sheet's info rows, so it runs before the config is moved into the paper view.
        refreshDateAndValidity(sheet);
        // Pairs each info label with its editor. The labels must match those in the sheet's info
        // rows, as the date and validity lookups by label also rely on them.
        sheet.infoEditors = {{QStringLiteral("联系人"), m_contactEditor},
                             {QStringLiteral("联系电话"), m_phoneEditor},
                             {QStringLiteral("报价日期"), m_dateEditor},
                             {QStringLiteral("有效期限"), m_validityEditor}};
    }
    m_paper->setConfig(std::move(sheet));
    m_exportBar->refresh();
    if (!blocked) m_blocking->setBlocking(false);
}

// Loads both pickers from the text the sheet prints, so editor and paper cannot show different
// values. The callbacks are set again on each refresh because the date one remembers the day
// shown.
void QuoteScreen::refreshDateAndValidity(const QuoteReportConfig &sheet) {
    // Gives the value of the first row with that label, or an empty string. A missing date then
    // parses to an invalid QDate, and a missing validity becomes 0.
    const auto infoValue = [&sheet](const QString &label) {
        for (const auto &[name, value] : sheet.info)
            if (name == label) return value;
        return QString();
    };
    DateFieldConfig date = m_dateEditor->config();
    date.value = QDate::fromString(infoValue(QStringLiteral("报价日期")), QStringLiteral("yyyy-MM-dd"));
    const QDate shown = date.value;
    date.onChanged = [this, shown](const QDate &day) {
        // Picking the day already shown is not an edit, so it leaves the report details untouched.
        if (day == shown) return;
        // The date is stored as midnight local time. The assignment is handed to editReportDetails
        // instead of being made directly, so the state decides how it is applied.
        m_state->editReportDetails([this, day] { m_state->savedQuoteDate = QDateTime(day, QTime(0, 0)); });
    };
    m_dateEditor->applyConfig(date);
    SelectFieldConfig validity = m_validityEditor->config();
    // Only the part before the first space is read as a number: "30 天" gives 30. Text that does
    // not start with a number gives 0.
    validity.value = QVariant(infoValue(QStringLiteral("有效期限")).section(QLatin1Char(' '), 0, 0).toInt());
    validity.onChanged = [this](const QVariant &value) { m_state->changeValidity(value.toInt()); };
    m_validityEditor->applyConfig(validity);
}

// Makes an editor that lives inside the report, so m_paper must exist. The label is not drawn by
// the field; it serves as accessible name and also picks the title style.
AppTextField *QuoteScreen::sheetField(const QString &label, const QString &hint, TextInputKind keyboard,
                                      std::function<void(const QString &)> onChanged) {
    AppTextFieldConfig config;
    config.hint = hint;
    config.keyboardType = keyboard;
    config.maxLength = 120;
    config.onChanged = std::move(onChanged);
    if (label == QStringLiteral("报价单标题")) {
        config.textAlign = Qt::AlignHCenter;
        config.style = TextFieldStyle::Title;  // the size of the printed title
    }
    auto *field = new AppTextField(config, m_paper->report());
    // Set on both the field and its inner line edit, since the line edit is the one that takes the
    // focus.
    field->setAccessibleName(label);
    field->lineEdit()->setAccessibleName(label);
    return field;
}

// The previous toast is dismissed first, so notices replace one another instead of piling up.
void QuoteScreen::showNotice(const QString &message, bool error) {
    m_toast.dismiss();
    m_toast = showCornerToast(this, message, std::chrono::seconds(5), error, m_toolbar);
}

void QuoteScreen::startNewQuote() {
    // Taken before the reset, so that an editor losing focus cannot write its old text back.
    QWidget *focus = QApplication::focusWidget();
    // Limited to a focus inside this screen; a focused widget elsewhere in the application keeps
    // it.
    if (focus && isAncestorOf(focus)) focus->clearFocus();
    // Deferred to the event loop, so that the current call finishes and its changes are in place
    // before positions are measured.
    QTimer::singleShot(0, this, [this] { scrollSettingsIntoView(); });
}

// Brings the top of the settings into view, in the sidebar if it is shown and otherwise in the
// body, by animation or in one jump.
void QuoteScreen::scrollSettingsIntoView() {
    const bool beside = sidebarShown();
    QScrollArea *area = beside ? m_sidebar->scrollArea() : m_body;
    QWidget *anchor = beside ? m_settings : m_bodyHeading;
    // mapTo below requires the area's widget to be an ancestor of the anchor, so any other
    // arrangement ends here.
    if (!area || !area->widget() || !area->widget()->isAncestorOf(anchor)) return;
    QScrollBar *bar = area->verticalScrollBar();
    // The bar cannot pass its maximum: an anchor at 900 with a maximum of 600 gives 600. Clamping
    // also lets the comparison below recognise that the bar is already there.
    const int target = std::clamp(anchor->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    // A scroll still under way would go on writing the bar's value and work against the new
    // target, so it is removed even when the move below is a plain jump.
    if (m_settingsScroll) delete m_settingsScroll;
    const int duration = workbenchMotionDuration(this);
    // A duration of 0 means no motion, so the bar is set directly.
    if (duration == 0 || bar->value() == target) {
        bar->setValue(target);
        return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // Without a start value the animation begins at the bar's current position, wherever an
    // interrupted scroll left it.
    animation->setEndValue(target);
    m_settingsScroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
