/*
 * Arranges a heading and a row of actions by hand inside the base bar, on one line or two
 * depending on the width. The body answers height-for-width queries with the same test that
 * resizeEvent() uses to place the parts, so the height asked for matches the arrangement. The
 * accessors reach the body by casting the bar's child, which therefore has to stay the one made in
 * the constructor.
 */
#include "app/widgets/workbench_export_bar.h"

#include "app/widgets/inline_controls.h"
#include "app/widgets/section_heading.h"

namespace {

constexpr int kApart = 16;
constexpr int kWrapGap = 8;

// Heading at the left, actions at the right; the actions go below when both
// do not fit on one line.
class ExportBarBody : public QWidget {
public:
    ExportBarBody() : heading(new SectionHeading(QString(), this)), actions(new InlineControls({}, this)) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Without this flag a parent layout would not ask heightForWidth() and would leave no room
        // for the second line.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    SectionHeading *heading;
    InlineControls *actions;
    bool wrapped = false;

    // With a heading of 120 and actions of 300, a width of 436 still fits and 435 wraps.
    bool fitsOnOneLine(int width) const {
        return heading->sizeHint().width() + kApart + actions->sizeHint().width() <= width;
    }
    QSize sizeHint() const override {
        return {heading->sizeHint().width() + kApart + actions->sizeHint().width(),
                qMax(heading->sizeHint().height(), actions->sizeHint().height())};
    }
    QSize minimumSizeHint() const override {
        // Leaves the actions out of the minimum width; otherwise the bar could not become narrow
        // enough to wrap.
        return {heading->minimumSizeHint().width(), heading->sizeHint().height()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        if (fitsOnOneLine(w)) return qMax(heading->sizeHint().height(), actions->sizeHint().height());
        // A heading 24 high and actions 30 high at this width need 24 + 8 + 30 = 62, against 30 on
        // one line.
        return heading->sizeHint().height() + kWrapGap + actions->heightForWidth(w);
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        const int w = width();
        const QSize h = heading->sizeHint();
        // Kept for isWrapped(), which reports the arrangement of the latest resize.
        wrapped = !fitsOnOneLine(w);
        if (!wrapped) {
            const int line = height();
            const QSize a = actions->sizeHint();
            // Both parts are centred on the line: 24 high in 40 gives y = 8.
            heading->setGeometry(0, (line - h.height()) / 2, h.width(), h.height());
            actions->setGeometry(w - a.width(), (line - a.height()) / 2, a.width(), a.height());
        } else {
            // A heading wider than the bar is limited to the bar's width.
            heading->setGeometry(0, 0, qMin(w, h.width()), h.height());
            const int ah = actions->heightForWidth(w);
            actions->setGeometry(0, h.height() + kWrapGap, w, ah);
        }
        // The needed height depends on the width just received, so the parent layout is told to
        // ask again.
        updateGeometry();
    }
};

ExportBarBody *bodyOf(const WorkbenchExportBar *bar) { return static_cast<ExportBarBody *>(bar->config().child); }

}  // namespace

WorkbenchExportBar::WorkbenchExportBar(WorkbenchExportBarConfig config, QWidget *parent)
    : WorkbenchBar({new ExportBarBody, true, std::nullopt, std::nullopt}, parent) {
    // Starts from the base bar's policy and adds only the flag, so the query can pass through the
    // bar to the body.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyExport(std::move(config));
}

void WorkbenchExportBar::applyExport(WorkbenchExportBarConfig config) {
    ExportBarBody *body = bodyOf(this);
    body->heading->setHeadingText(config.title);
    body->actions->setChildren(config.actions);
    // The new title and actions change the body's size hints.
    body->updateGeometry();
}

SectionHeading *WorkbenchExportBar::heading() const { return bodyOf(this)->heading; }
InlineControls *WorkbenchExportBar::actionsRow() const { return bodyOf(this)->actions; }
bool WorkbenchExportBar::isWrapped() const { return bodyOf(this)->wrapped; }
