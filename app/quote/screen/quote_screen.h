#pragma once

// The quotation tool's screen. The shell hands it the cloud client and the
// drawing hand-over at construction, and the custom catalog and the account
// through its configuration. Everything it shows lives in its
// QuoteScreenState; the screen lays the workspace out by its width, blocks
// it while the first catalog loads or an action runs, and shows the state's
// notices as corner toasts (dismissing the last one first).
#include "app/quote/custom_quote_catalog.h"
#include "app/quote/screen/quote_tables.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/tool_screen.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class AppButton;
class AppTextField;
class BlockingCard;
class DateField;
class SelectField;
struct QuoteReportConfig;
class CloudProjects;
class QScrollArea;
class QuoteScreenState;
class QuoteExportBar;
class QuotePaperView;
class QuoteHistoryPanel;
class QuoteOptionsPanel;
class QuoteSettingsForm;
class QuoteToolbar;
class QVBoxLayout;
class SectionHeading;
class WorkbenchBarButton;
class WorkbenchContent;
class WorkbenchSidebar;

class QuoteScreen : public ToolScreen {
    Q_OBJECT
public:
    // Returns the drawing hand-over record, or throws when the drawing does not validate.
    using QuoteDrawing = std::function<nlohmann::ordered_json()>;

    // From this width the screen settings sit in a sidebar beside the content.
    static constexpr int kSidebarFrom = 680;
    // From this body width the quote settings sit in a panel beside the paper.
    static constexpr int kTwoPanelsFrom = 720;
    static constexpr int kInspectorMinWidth = 280;
    static constexpr int kInspectorMaxWidth = 350;

    QuoteScreen(CloudProjects *cloud, QuoteDrawing quoteDrawing, QWidget *parent = nullptr);
    ~QuoteScreen() override;

    // The catalog of the last configuration; the shared empty one before any.
    CustomQuoteCatalogPtr customCatalog() const;
    CloudProjects *cloud() const { return m_cloud; }

    QuoteScreenState *state() const { return m_state; }
    QuoteSettingsForm *form() const { return m_form; }
    QuoteOptionsPanel *optionsPanel() const { return m_options; }
    QuoteHistoryPanel *historyPanel() const { return m_history; }
    BlockingCard *blockingCard() const { return m_blocking; }
    WorkbenchSidebar *sidebar() const { return m_sidebar; }
    // The panel beside the paper that holds the quote settings in a wide body.
    WorkbenchSidebar *inspector() const { return m_inspector; }
    bool sidebarShown() const;
    QuoteToolbar *toolbar() const { return m_toolbar; }
    QuotePaperView *paper() const { return m_paper; }
    QuoteExportBar *exportBar() const { return m_exportBar; }
    const ToastHandle &lastToast() const { return m_toast; }

protected:
    void configChanged(const ToolScreenConfig &old) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void placeSettings();
    void showNotice(const QString &message, bool error);
    void refreshDateAndValidity(const QuoteReportConfig &sheet);
    // A new quote: the focus leaves the old form, whose settings scroll into view after the frame.
    void startNewQuote();
    void scrollSettingsIntoView();
    // One of the sheet's text fields (title, contact, phone).
    AppTextField *sheetField(const QString &label, const QString &hint, TextInputKind keyboard,
                             std::function<void(const QString &)> onChanged);

    CloudProjects *m_cloud = nullptr;
    QuoteScreenState *m_state;
    WorkbenchSidebar *m_sidebar;
    QVBoxLayout *m_sidebarColumn;
    WorkbenchSidebar *m_inspector;
    QVBoxLayout *m_inspectorColumn;
    WorkbenchContent *m_content;
    QuoteToolbar *m_toolbar;
    QuotePaperView *m_paper;
    QuoteExportBar *m_exportBar;
    AppButton *m_missingPrices;
    AppTextField *m_titleEditor;
    AppTextField *m_contactEditor;
    AppTextField *m_phoneEditor;
    DateField *m_dateEditor;
    SelectField *m_validityEditor;
    QScrollArea *m_body;
    QVBoxLayout *m_bodyColumn;
    SectionHeading *m_bodyHeading;
    QWidget *m_settings;
    QuoteSettingsForm *m_form;
    QuoteOptionsPanel *m_options;
    QuoteHistoryPanel *m_history;
    BlockingCard *m_blocking;
    ToastHandle m_toast;
    bool m_refreshQueued = false;
    QPointer<QObject> m_settingsScroll;
};
