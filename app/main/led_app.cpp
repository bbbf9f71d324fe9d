#include "app/main/led_app.h"

#include "app/main/tool_screens.h"
#include "app/quote/screen/quote_screen.h"
#include "app/services/cloud_projects.h"
#include "app/services/method_channel.h"

#include <QApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>

// Paints the tool area's background over the newly shown tool at 1 - opacity,
// which looks like the tool fading in without an opacity effect on the page.
class ToolFadeOverlay : public QWidget {
public:
    explicit ToolFadeOverlay(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setOpacity(double opacity) {
        m_opacity = opacity;
        setVisible(m_opacity < 1.0);
        update();
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QColor cover = palette().color(QPalette::Window);
        cover.setAlphaF(std::clamp(1.0 - m_opacity, 0.0, 1.0));
        painter.fillRect(rect(), cover);
    }

private:
    double m_opacity = 1.0;
};

namespace {

Qt::KeyboardModifier commandModifier() {
#ifdef Q_OS_MACOS
    return Qt::ControlModifier;  // Qt reports Command as Control on macOS
#else
    return Qt::MetaModifier;
#endif
}

int workbenchSidebarWidthFor(int available) {
    return std::clamp(static_cast<int>(0.26 * available), 208, 288);
}

QToolButton *iconButton(QWidget *parent, const QString &label) {
    auto *button = new QToolButton(parent);
    button->setToolTip(label.toHtmlEscaped());
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    return button;
}

QString glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

}  // namespace

LedApp::LedApp(QWidget *parent, CloudProjects *cloud) : QWidget(parent) {
    setObjectName(QStringLiteral("LedApp"));
    // 1. The process's one cloud client, and its account changes.
    m_cloud = cloud ? cloud : new CloudProjects(this);
    connect(m_cloud, &CloudProjects::userIdChanged, this, &LedApp::_onAccountChanged);
    // 2. Restore the saved session.
    _startAccountRestore();
    // 3. The desktop channel: every message from the host gets an empty answer.
    QPointer<LedApp> self(this);
    desktopChannel().setLibraryHandler([self](const QString &method, const QVariant &) {
        if (self && method == QLatin1String("openSettings")) self->openSettings();
        return MethodResponse::success();
    });
    // 4. The custom quote catalog, read signed out until the restore lands.
    _refreshCustomQuoteCatalog();
    // 5-8. Appearance, shortcuts and the updater are restored by their own
    // parts once those exist.

    _buildWorkspace();
    qApp->installEventFilter(this);
    _refresh();
}

LedApp::~LedApp() {
    qApp->removeEventFilter(this);
    disconnect(m_cloud, nullptr, this, nullptr);
    desktopChannel().setLibraryHandler({});
}

void LedApp::_startAccountRestore() {
    if (m_accountRestoreRunning) return;
    m_accountRestoreRunning = true;
    _restoreCloudAccount();
}

QCoro::Task<> LedApp::_restoreCloudAccount() {
    QPointer<LedApp> self(this);
    try {
        co_await m_cloud->restore();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Could not restore cloud account: " << e.what();
    }
    if (!self) co_return;
    m_accountRestoreRunning = false;
    _refresh();
}

void LedApp::_onAccountChanged() {
    m_customCatalog = CustomQuoteCatalog::empty();
    _refreshCustomQuoteCatalog();
    _refresh();
}

void LedApp::_refreshCustomQuoteCatalog() {
    // Reading the catalog from the local file or the account comes with the
    // custom catalog's own part; until then the shell keeps the empty one.
    ++m_customCatalogGeneration;
    if (m_quote) m_quote->setCustomCatalog(m_customCatalog);
}

nlohmann::ordered_json LedApp::_quoteDrawing() const {
    throw std::runtime_error("drawing hand-over is not available yet");
}

void LedApp::_buildWorkspace() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_rail = new QWidget(this);
    m_rail->setObjectName(QStringLiteral("toolRail"));
    m_rail->setFixedWidth(kRailWidth);
    auto *railColumn = new QVBoxLayout(m_rail);
    railColumn->setContentsMargins(4, kTitleBarHeight + 4, 4, 6);
    railColumn->setSpacing(4);
    QFont iconFont(QStringLiteral("tabler-icons"));
    iconFont.setPixelSize(24);
    for (const auto &info : allTools()) {
        auto *button = iconButton(m_rail, QString::fromUtf16(info.label));
        button->setCheckable(true);
        button->setFixedSize(44, 44);
        button->setFont(iconFont);
        const Tool tool = info.tool;
        connect(button, &QToolButton::clicked, this, [this, tool] { switchTool(tool); });
        railColumn->addWidget(button, 0, Qt::AlignHCenter);
        m_toolButtons << button;
    }
    railColumn->addStretch(1);
    m_settingsButton = iconButton(m_rail, QStringLiteral("设置菜单"));
    m_settingsButton->setFixedSize(44, 44);
    m_settingsButton->setFont(iconFont);
    m_settingsButton->setText(glyph(60101));
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { setSettingsMenuOpen(!m_settingsMenuOpen); });
    railColumn->addWidget(m_settingsButton, 0, Qt::AlignHCenter);
    row->addWidget(m_rail);

    auto *toolArea = new QWidget(this);
    auto *toolLayout = new QVBoxLayout(toolArea);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(toolArea);
    m_drawing = new DrawingScreen(m_cloud, m_stack);
    m_effect = new EffectScreen(m_cloud, m_stack);
    m_quote = new QuoteScreen(m_cloud, m_customCatalog, [this] { return _quoteDrawing(); }, m_stack);
    m_stack->addWidget(m_drawing);
    m_stack->addWidget(m_effect);
    m_stack->addWidget(m_quote);
    toolLayout->addWidget(m_stack);
    row->addWidget(toolArea, 1);

    m_fade = new ToolFadeOverlay(m_stack);
    m_fade->setOpacity(1.0);
    m_toolTransition = new QVariantAnimation(this);
    m_toolTransition->setDuration(kToolFadeMs);
    m_toolTransition->setStartValue(0.0);
    m_toolTransition->setEndValue(1.0);
    connect(m_toolTransition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value.toDouble());
        m_fade->setOpacity(0.65 + 0.35 * eased);
    });

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(84, 4, 8, 4);
    bar->setSpacing(0);
    m_sidebarToggle = iconButton(m_titleBar, QStringLiteral("折叠侧栏"));
    m_sidebarToggle->setFont(iconFont);
    connect(m_sidebarToggle, &QToolButton::clicked, this, &LedApp::toggleSidebar);
    m_back = iconButton(m_titleBar, QStringLiteral("后退"));
    m_back->setFont(iconFont);
    m_back->setText(glyph(0xea60));
    connect(m_back, &QToolButton::clicked, this, [this] { moveInHistory(-1); });
    m_forward = iconButton(m_titleBar, QStringLiteral("前进"));
    m_forward->setFont(iconFont);
    m_forward->setText(glyph(0xea61));
    connect(m_forward, &QToolButton::clicked, this, [this] { moveInHistory(+1); });
    bar->addWidget(m_sidebarToggle);
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addStretch(1);
    m_titleBar->raise();
}

void LedApp::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_titleBar) m_titleBar->setGeometry(0, 0, width(), kTitleBarHeight);
    if (m_fade) m_fade->setGeometry(m_stack->rect());
    _refresh();
}

int LedApp::sidebarWidthFor(Tool tool, int windowWidth) {
    const int available = windowWidth - kRailWidth;
    if (tool == Tool::Video || available >= 680) return workbenchSidebarWidthFor(available);
    return 0;
}

void LedApp::_refresh() {
    if (!m_stack) return;
    const Tool current = m_history.current();
    m_stack->setCurrentIndex(static_cast<int>(current));
    for (int i = 0; i < m_toolButtons.size(); ++i) {
        const auto &info = allTools().at(i);
        const bool selected = info.tool == current;
        m_toolButtons[i]->setChecked(selected);
        m_toolButtons[i]->setText(glyph(selected ? info.outlineIcon : info.outlineIcon));
    }
    m_drawing->setActive(current == Tool::Drawing);
    m_effect->setActive(current == Tool::Video);
    m_quote->setActive(current == Tool::Quote);
    m_back->setEnabled(m_history.canGoBack());
    m_forward->setEnabled(m_history.canGoForward());
    const int sidebar = sidebarWidthFor(current, width());
    m_sidebarToggle->setVisible(sidebar > 0);
    const QString toggleLabel = m_navigationCollapsed ? QStringLiteral("展开侧栏") : QStringLiteral("折叠侧栏");
    m_sidebarToggle->setToolTip(toggleLabel);
    m_sidebarToggle->setAccessibleName(toggleLabel);
    m_sidebarToggle->setText(glyph(m_navigationCollapsed ? 0xf1ff : 0xf1fe));
    m_settingsButton->setChecked(m_settingsMenuOpen);
    emit shellChanged();
}

void LedApp::switchTool(Tool tool) {
    if (!m_history.switchTo(tool)) return;
    _refresh();
    _animateToolSwitch();
}

void LedApp::moveInHistory(int delta) {
    if (!m_history.move(delta)) return;
    _refresh();
    _animateToolSwitch();
}

void LedApp::toggleSidebar() {
    m_navigationCollapsed = !m_navigationCollapsed;
    _refresh();
}

void LedApp::_animateToolSwitch() {
    ++m_toolFadeCount;
    m_toolTransition->stop();
    m_fade->setGeometry(m_stack->rect());
    m_fade->raise();
    m_fade->setOpacity(0.65);
    m_toolTransition->start();
}

double LedApp::toolOpacity() const { return m_fade ? m_fade->opacity() : 1.0; }

void LedApp::openSettings() { setSettingsMenuOpen(!m_settingsMenuOpen); }

void LedApp::setSettingsMenuOpen(bool open) {
    if (m_settingsDialogOpen || open == m_settingsMenuOpen) return;
    m_settingsMenuOpen = open;
    if (open && !m_cloud->userId() && !m_accountRestoreRunning) _startAccountRestore();
    _refresh();
}

bool LedApp::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Comma && modifiers == commandModifier()) {
            // Key repeats toggle again, as with any held shortcut.
            openSettings();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
