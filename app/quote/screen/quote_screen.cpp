#include "app/quote/screen/quote_screen.h"

#include "app/quote/screen/quote_paper_view.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/blocking_card.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_bar.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_content.h"
#include "app/widgets/workbench_sidebar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

}  // namespace

QuoteScreen::QuoteScreen(CloudProjects *cloud, QuoteDrawing quoteDrawing, QWidget *parent)
    : ToolScreen(parent), m_cloud(cloud), m_quoteDrawing(std::move(quoteDrawing)),
      m_state(new QuoteScreenState(cloud, this)) {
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
    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    WorkbenchBarButtonConfig refreshButton;
    refreshButton.label = QStringLiteral("刷新目录");
    m_refresh = new WorkbenchBarButton(refreshButton, buttons);
    WorkbenchBarButtonConfig generateButton;
    generateButton.label = QStringLiteral("生成报价");
    m_generate = new WorkbenchBarButton(generateButton, buttons);
    buttonRow->addWidget(m_generate);
    buttonRow->addWidget(m_refresh);
    buttonRow->addStretch(1);
    WorkbenchBarConfig bar;
    bar.child = buttons;
    bar.toolbar = WorkbenchToolbar::Workspace;
    columnLayout->addWidget(new WorkbenchBar(bar, column));

    m_body = new QScrollArea(column);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setWidgetResizable(true);
    auto *bodyInner = new QWidget;
    m_bodyColumn = new QVBoxLayout(bodyInner);
    m_bodyColumn->setContentsMargins(12, 12, 12, 12);
    m_bodyColumn->setSpacing(12);
    m_bodyHeading = new SectionHeading(QStringLiteral("屏体设置"), bodyInner);
    m_bodyColumn->addWidget(m_bodyHeading);
    m_paper = new QuotePaperView(bodyInner);
    m_bodyColumn->addWidget(m_paper);
    m_bodyColumn->addStretch(1);
    m_body->setWidget(bodyInner);
    columnLayout->addWidget(m_body, 1);

    WorkbenchContentConfig content;
    content.child = column;
    content.inset = 3.5;
    m_content = new WorkbenchContent(content, this);
    row->addWidget(m_content, 1);

    m_settings = new QWidget;
    auto *settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(24);
    m_form = new QuoteSettingsForm(m_state, m_settings);
    settings->addWidget(m_form);
    settings->addStretch(1);

    m_blocking = new BlockingCard(this);

    QPointer<QWidget> context(this);
    m_state->setVariantChooser([context](QString title, QList<quote::Choice> variants) {
        return chooseVariant(context, std::move(title), std::move(variants));
    });
    connect(m_state, &QuoteScreenState::changed, this, &QuoteScreen::scheduleRefresh);
    connect(m_state, &QuoteScreenState::notice, this, &QuoteScreen::showNotice);
    placeSettings();
    refresh();
}

QuoteScreen::~QuoteScreen() { m_toast.dismiss(); }

CustomQuoteCatalogPtr QuoteScreen::customCatalog() const {
    const CustomQuoteCatalogPtr &catalog = config().customCatalog;
    return catalog ? catalog : CustomQuoteCatalog::empty();
}

bool QuoteScreen::sidebarShown() const { return !m_sidebar->isHidden(); }

void QuoteScreen::configChanged(const ToolScreenConfig &) {
    m_state->configure(isActive(), customCatalog());
    scheduleRefresh();
}

void QuoteScreen::resizeEvent(QResizeEvent *event) {
    ToolScreen::resizeEvent(event);
    placeSettings();
}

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
        m_sidebarColumn->addWidget(m_settings);
    } else if (!beside && m_settings->parentWidget() != m_bodyHeading->parentWidget()) {
        m_bodyColumn->insertWidget(1, m_settings);
    }
}

void QuoteScreen::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void QuoteScreen::refresh() {
    m_form->setVisible(m_state->catalog().has_value());
    m_form->refresh();
    WorkbenchBarButtonConfig button = m_refresh->barConfig();
    if (m_state->canRefreshCatalog())
        button.onPressed = [this] { m_state->refreshCatalog(); };
    else
        button.onPressed = nullptr;
    m_refresh->applyBarConfig(button);
    WorkbenchBarButtonConfig generate = m_generate->barConfig();
    generate.disabledReason = QString();
    if (m_state->publicCatalog && !m_state->busy && !m_state->catalogLoading)
        generate.onPressed = [this] { m_state->generateQuote(); };
    else
        generate.onPressed = nullptr;
    m_generate->applyBarConfig(generate);
    m_paper->setConfig(m_state->paper());
    const bool blocked = isActive() && (m_state->catalogLoading || m_state->busy);
    m_blocking->setBlocking(blocked, m_state->catalogLoading ? QStringLiteral("正在加载目录") : QStringLiteral("正在处理"));
}

void QuoteScreen::showNotice(const QString &message, bool error) {
    m_toast.dismiss();
    m_toast = showCornerToast(this, message, std::chrono::seconds(5), error);
}

QCoro::Task<std::optional<QString>> QuoteScreen::chooseVariant(QPointer<QWidget> context, QString title,
                                                               QList<quote::Choice> variants) {
    if (!context) co_return std::nullopt;
    std::optional<QString> sku = co_await showAppDialog<QString>(
        context,
        [title, variants](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            for (const quote::Choice &variant : variants) {
                AppButtonConfig button;
                button.label = variant.label;
                button.variant = ButtonVariant::Outline;
                button.expand = true;
                const QString sku = variant.value;
                button.onPressed = [route, sku] { route->popWith(sku); };
                column->addWidget(new AppButton(button, body));
            }
            AppButtonConfig cancel;
            cancel.label = QStringLiteral("取消");
            cancel.variant = ButtonVariant::Secondary;
            cancel.onPressed = [route] { route->pop(); };
            AppDialogConfig config;
            config.title = title;
            config.body = body;
            config.actions = {new AppButton(cancel)};
            config.closable = true;
            config.minWidth = 280;
            config.maxWidth = 420;
            return new AppDialog(config);
        },
        true);
    co_return sku;
}
