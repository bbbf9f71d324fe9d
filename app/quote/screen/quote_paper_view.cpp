/*
 * Places the quotation sheet on a page inside a scroll area and works out both sizes from the
 * view's width. setConfig, a resize and setScrollsSideways all lead to layoutPaper, which asks the
 * report for its height at the chosen paper width. heightForWidth uses the same arithmetic, so the
 * surrounding layout reserves what layoutPaper fills.
 */
#include "app/quote/screen/quote_paper_view.h"

#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/kit_style.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

QuotePaperView::QuotePaperView(QWidget *parent)
    : QWidget(parent), m_scroller(new QScrollArea(this)), m_page(new QWidget), m_report(new QuoteReport({}, m_page)) {
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(false);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setWidget(m_page);
    useKitScrollBars(m_scroller);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_page->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int QuotePaperView::paperWidth(int available) { return std::clamp(available - 2 * kMargin, 710, 1300); }

bool QuotePaperView::overflowsAt(int width) const {
    // True only below 734, that is 710 plus both margins. From 734 on, the paper shrinks with the
    // view or leaves space beside it.
    return m_scrollsSideways && width < paperWidth(width) + 2 * kMargin;
}

bool QuotePaperView::overflows() const { return overflowsAt(width()); }

void QuotePaperView::setScrollsSideways(bool itself) {
    if (m_scrollsSideways == itself) return;
    m_scrollsSideways = itself;
    // The minimum of 710 + 24 = 734 makes the outer scroller offer its own sideways bar instead of
    // squeezing the view.
    setMinimumWidth(itself ? 0 : paperWidth(0) + 2 * kMargin);
    m_scroller->horizontalScrollBar()->setValue(0);
    layoutPaper();
    updateGeometry();
}

void QuotePaperView::setConfig(QuoteReportConfig config) {
    m_report->applyConfig(std::move(config));
    layoutPaper();
    updateGeometry();
}

int QuotePaperView::heightForWidth(int width) const {
    const int paper = paperWidth(width);
    // The vertical bar is always off, so the sideways bar needs height of its own or it would
    // cover the foot of the page.
    const int bar = overflowsAt(width) ? m_scroller->horizontalScrollBar()->sizeHint().height() : 0;
    return m_report->heightForWidth(paper) + 2 * kMargin + bar;
}

QSize QuotePaperView::sizeHint() const { return {734, heightForWidth(734)}; }

void QuotePaperView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutPaper();
}

void QuotePaperView::layoutPaper() {
    const int paper = paperWidth(width());
    const int height = m_report->heightForWidth(paper);
    const bool overflow = overflows();
    m_scroller->setHorizontalScrollBarPolicy(overflow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // At 600 the page stays 734 wide and scrolls; at 1400 it is 1400 wide, with the 1300 sheet
    // starting at x = 50.
    const int pageWidth = std::max(width(), paper + 2 * kMargin);
    m_page->resize(pageWidth, height + 2 * kMargin);
    m_report->setGeometry((pageWidth - paper) / 2, kMargin, paper, height);
    m_scroller->setGeometry(rect());
}

void QuotePaperView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), workbenchColorsOf(themeFor(this)).canvas);
}
