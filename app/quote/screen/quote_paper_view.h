#pragma once

// The paper area: the quotation sheet centred on the workbench canvas,
// clamp(available − 24, 710, 1300) wide, 12 free around it. When the sheet
// does not fit, it scrolls sideways with its scroll bar always shown; or,
// where the scroller around it scrolls both ways (the two-panel body, whose
// sideways bar then stays at the foot of the visible area), it asks that
// scroller for the width it needs instead.
#include "app/quote/sheet/quote_report.h"

#include <QWidget>

class QScrollArea;

class QuotePaperView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;

    explicit QuotePaperView(QWidget *parent = nullptr);

    static int paperWidth(int available);
    void setConfig(QuoteReportConfig config);

    QuoteReport *report() const { return m_report; }
    QScrollArea *scroller() const { return m_scroller; }
    // The sheet does not fit and the view scrolls it sideways itself.
    bool overflows() const;
    // False: the scroller around scrolls sideways, and the view is at least
    // as wide as the narrowest sheet.
    void setScrollsSideways(bool itself);
    bool scrollsSideways() const { return m_scrollsSideways; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPaper();
    bool overflowsAt(int width) const;

    QScrollArea *m_scroller;
    QWidget *m_page;
    QuoteReport *m_report;
    bool m_scrollsSideways = true;
};
