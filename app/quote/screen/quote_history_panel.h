#pragma once

// The quote history under the screen settings: the heading with "新建报价单",
// the unsent local draft, the retry of a failed load or the empty text, and
// the saved quotes as record rows (pin, unpin and delete in their menu while
// no action runs). The snapshot dialog of an opened quote shows its paper
// read-only, with "编辑" and its own "导出 Excel".
#include "app/quote/screen/quote_screen_state.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class AppButton;
class AppIconButton;
class AppLabel;
class QuoteReport;
class RecordList;
class SectionHeading;

class QuoteHistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuoteHistoryPanel(QuoteScreenState *state, QWidget *parent = nullptr);

    // Shows what the state holds now.
    void refresh();

    SectionHeading *heading() const { return m_heading; }
    AppIconButton *newQuoteButton() const { return m_newQuote; }
    AppButton *draftButton() const { return m_draft; }
    AppButton *retryButton() const { return m_retry; }
    AppLabel *emptyLabel() const { return m_empty; }
    RecordList *list() const { return m_list; }

private:
    QuoteScreenState *m_state;
    SectionHeading *m_heading;
    AppIconButton *m_newQuote;
    AppButton *m_draft;
    AppButton *m_retry;
    AppLabel *m_empty;
    RecordList *m_list;
};

// A saved quote's paper as wide as the area, clamped to 710–1080; narrower
// areas scroll it sideways with the scroll bar shown.
class QuoteSnapshotPaper : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 710;
    static constexpr int kMaxWidth = 1080;

    explicit QuoteSnapshotPaper(QuoteReportConfig config, QWidget *parent = nullptr);

    QuoteReport *report() const { return m_report; }
    static int paperWidth(int available);
    bool overflows() const { return width() < kMinWidth; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPaper();
    QuoteReport *m_report;
};

namespace quotehistoryview {

inline constexpr int kSnapshotDialogMaxWidth = 1120;

// The snapshot dialog of `snapshot`; true when it closed through "编辑".
QCoro::Task<bool> showSnapshot(QPointer<QWidget> context, QPointer<QuoteScreenState> state,
                               QuoteScreenState::SnapshotPtr snapshot);

}  // namespace quotehistoryview
