// The drawing screen's widgets: what they show of the state, the user's
// edits they forward, the layout rules, the preview cache and the toasts.
#include "drawing_screen/fake_file_dialogs.h"
#include "drawing_screen/screen_input.h"
#include "support/test_registry.h"

#include "app/drawing/screen/drawing_screen.h"
#include "app/drawing/screen/screen_form.h"
#include "app/drawing/screen/screen_layout.h"
#include "app/drawing/screen/screen_preview.h"
#include "app/drawing/screen/screen_stats.h"
#include "app/drawing/screen/screen_toolbar.h"
#include "app/drawing/screen/screen_workspace.h"
#include "app/widgets/app_accordion.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/choice_button.h"
#include "app/widgets/number_field.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_bar.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_choice_tabs.h"
#include "app/widgets/workbench_content.h"
#include "app/widgets/workbench_sidebar.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace drawing;
using namespace screentest;

namespace {

// Finds a view button by its exact visible label and gives nullptr when no label matches. Callers
// dereference the result directly, so a renamed label has to be changed in each test that passes
// it.
ChoiceButton *viewButton(DrawingScreen &screen, const QString &label) {
    for (ChoiceButton *button : screen.workspace()->toolbar()->viewButtons())
        if (button->choice().label == label) return button;
    return nullptr;
}

// Label and value have to match in the same entry: a statistic that is present with a different
// value counts as not shown. That lets a test prove that an old figure is still on display.
bool isShown(const QList<Statistic> &shown, const QString &label, const QString &value) {
    for (const Statistic &s : shown)
        if (s.label == label && s.value == value) return true;
    return false;
}

}  // namespace

// QtTest calls init() and cleanup() around each test function and each data row, so every case
// starts from a newly built screen with default values, and no edit, zoom or view carries over.
class DrawingScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DrawingScreen> m_screen;

    DrawingForm *form() const { return m_screen->workspace()->form(); }
    DrawingController *state() const { return m_screen->controller(); }
    // The area has two statistics widgets, and the split state decides which one is read. Fetch
    // this again after a resize instead of keeping the pointer, since the other widget may have
    // taken over.
    DrawingStats *stats() const {
        DrawingArea *area = m_screen->workspace()->area();
        return area->isSplit() ? area->compactStats() : area->fullStats();
    }

private slots:
    void init() {
        m_screen = std::make_unique<DrawingScreen>(nullptr);
        // 1388 is a 1440 wide window less the 52 pixel rail that the layout tests subtract. At
        // this width the form stands in the sidebar and the area is split, which the default
        // checks rely on.
        m_screen->resize(1388, 860);
        m_screen->show();
        // Visibility, geometry and mouse clicks mean little before the window is exposed, so a
        // test body starts after that has happened.
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    }
    void cleanup() { m_screen.reset(); }

    void showsTheDefaults() {
        // The texts stand in the order of fieldKeys(), one for each key. A new field needs its
        // default inserted at the same position, or the entries after it are compared with the
        // wrong fields and the loop indexes past the end of the list.
        const QStringList expected{"22",    "24",   "50.0", "15.0", "200.0", "5.0", "80.0", "6",     "3",  "320.0",
                                   "160.0", "40.0", "20.0", "1.0",  "2",     "",    "50.0", "100.0", "1.0"};
        for (int i = 0; i < kFieldCount; ++i)
            QCOMPARE(form()->field(fieldKeys()[static_cast<std::size_t>(i)])->text(), expected[i]);
        QCOMPARE(form()->presetSelect()->shownText(), QString("P1.86 — 320×160mm"));
        QCOMPARE(form()->presetSelect()->config().options.size(), 17);
        QCOMPARE(form()->presetSelect()->config().options.last().label, QString("自定义模组尺寸"));
        QCOMPARE(form()->mountingTabs()->config().index, 0);
        QCOMPARE(form()->mountingTabs()->config().labels, (QStringList{"横装", "竖装"}));
        QVERIFY(viewButton(*m_screen, "完整图")->choice().selected);
        QVERIFY(!viewButton(*m_screen, "电源连接图")->choice().selected);
        QCOMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("已生成"));
        QCOMPARE(m_screen->workspace()->toolbar()->zoomText(), QString("100%"));
        QVERIFY(m_screen->workspace()->formInSidebar());
        QVERIFY(m_screen->workspace()->area()->isSplit());
        QVERIFY(isShown(stats()->shown(), "模组排列", "22 列 × 24 行"));
        // The display size follows from the default fields: 22 columns × 320 mm = 7040 and 24 rows
        // × 160 mm = 3840.
        QVERIFY(isShown(stats()->shown(), "显示区域", "7040×3840"));
        QVERIFY(isShown(stats()->shown(), "理论总用钢量", "144.7 kg"));
        QVERIFY(m_screen->workspace()->area()->preview()->box()->document());
        QVERIFY(!form()->errorLine()->isVisible());
        QCOMPARE(form()->field("gap")->config().unit, QString("mm"));
        // The range text has one decimal even for a count of columns, hence "1.0 – 200.0" and not
        // "1 – 200".
        QCOMPARE(NumberField::rangeText(form()->field("cols")->config().min, form()->field("cols")->config().max),
                 QString("1.0 – 200.0"));
    }

    void typingMarksStaleAndGeneratingDraws() {
        // Taken before the edit, so that the comparison after typing can show that the edit alone
        // left the computed model as it was.
        const auto model = state()->model();
        typeInto(form()->field("mw"), "400");
        // A typed module width turns the preset choice to the custom entry without the user
        // touching the select.
        QTRY_COMPARE(form()->presetSelect()->shownText(), QString("自定义模组尺寸"));
        QTRY_COMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("参数已修改，待生成"));
        QCOMPARE(state()->fieldText("mw"), QString("400"));
        QCOMPARE(state()->model(), model);  // nothing recomputed while typing
        QVERIFY(isShown(stats()->shown(), "显示区域", "7040×3840"));

        // A press of the current view's button generates the stale drawing.
        QTest::mouseClick(viewButton(*m_screen, "完整图"), Qt::LeftButton);
        QTRY_COMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("已生成"));
        // The new width reaches the statistics with the generation: 22 columns × 400 mm = 8800,
        // while the height stays at 3840.
        QTRY_VERIFY(isShown(stats()->shown(), "显示区域", "8800×3840"));
        QVERIFY(isShown(stats()->shown(), "整屏分辨率", "自定义尺寸"));
    }

    // Opening a record fills the same fields a user types into. If those program changes were
    // taken for edits, the drawing would be stale and the preset would fall back to the custom
    // entry as soon as it was opened.
    void programTextsDoNotCountAsEdits() {
        QByteArray record = state()->captureDrawing();
        // The replacements work on the exact serialized text, including the default values 22 and
        // 2. If the record's spelling or those defaults change, replace() does nothing and the
        // waits below time out.
        record.replace("\"cols\":\"22\"", "\"cols\":\"8\"").replace("\"preset\":\"2\"", "\"preset\":\"9\"");
        state()->openCloudDrawing(record);
        QTRY_COMPARE(form()->field("cols")->text(), QString("8"));
        QTRY_COMPARE(form()->presetSelect()->shownText(), presets()[9].name);
        // The waits above end as soon as the texts match. This pause lets change signals still in
        // the queue arrive, so a late false edit would be caught by the stale check.
        QTest::qWait(20);
        QVERIFY(!state()->stale());
        QCOMPARE(state()->preset(), QString("9"));
        QCOMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("已生成"));
    }

    void invalidPowerShowsInThePowerViewOnly() {
        typeInto(form()->field("moduleWatts"), "0");
        // The steel view generates although the wattage is 0, so the power check must not block
        // views that don't depend on it.
        QTest::mouseClick(viewButton(*m_screen, "钢结构图"), Qt::LeftButton);
        QTRY_COMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("已生成"));
        QTest::mouseClick(viewButton(*m_screen, "电源连接图"), Qt::LeftButton);
        const QString message = "电源配置参数须大于 0。";
        DrawingPreview *preview = m_screen->workspace()->area()->preview();
        // The same message has to appear twice, in place of the drawing and on the form's error
        // line.
        QTRY_COMPARE(preview->messageText(), message);
        QCOMPARE(static_cast<AppLabel *>(preview->messageLabel())->tone(), AppLabel::Tone::Error);
        QTRY_VERIFY(form()->errorLine()->isVisible());
        QCOMPARE(form()->errorLine()->text(), message);
        // A failed generation leaves no figures on display, not even those of the last good
        // drawing, and the status stays at "modified" because nothing was generated.
        QVERIFY(stats()->shown().isEmpty());
        QCOMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("参数已修改，待生成"));
        QVERIFY(form()->powerSection()->isBodyShown());

        // An edit clears the message; the preview then waits for a generation.
        typeInto(form()->field("moduleWatts"), "1");
        QTRY_COMPARE(preview->messageText(), QString("等待生成图纸"));
        QVERIFY(!form()->errorLine()->isVisible());

        // The invalid value is entered again before the view changes, to show that the complete
        // drawing is generated with it and that the preview recovers from the error state.
        typeInto(form()->field("moduleWatts"), "0");
        QTest::mouseClick(viewButton(*m_screen, "完整图"), Qt::LeftButton);
        QTRY_VERIFY(preview->box()->document());
        QTRY_COMPARE(m_screen->workspace()->toolbar()->status()->text(), QString("已生成"));
    }

    void zoomButtonsFollowTheirLimits() {
        DrawingToolbar *toolbar = m_screen->workspace()->toolbar();
        QCOMPARE(toolbar->zoomOutButton()->accessibleName(), QString("缩小"));
        QCOMPARE(toolbar->zoomInButton()->accessibleName(), QString("放大"));
        // Zoom moves in steps of 25 points: two presses go from 100 to 75 to 50, which is the
        // lower limit, so the button turns itself off there.
        QTest::mouseClick(toolbar->zoomOutButton(), Qt::LeftButton);
        QTRY_COMPARE(toolbar->zoomText(), QString("75%"));
        QTest::mouseClick(toolbar->zoomOutButton(), Qt::LeftButton);
        QTRY_COMPARE(toolbar->zoomText(), QString("50%"));
        QTRY_VERIFY(!toolbar->zoomOutButton()->isEnabled());
        // Ten steps from 50 add 250 and land exactly on the upper limit of 300. The calls go to
        // the controller, so the loop doesn't depend on the button's enabled state.
        for (int i = 0; i < 10; ++i)
            state()->zoomIn();
        QTRY_COMPARE(toolbar->zoomText(), QString("300%"));
        QTRY_VERIFY(!toolbar->zoomInButton()->isEnabled());
        // Changing the view puts the zoom back to 100, which must also enable the button that the
        // upper limit had turned off.
        QTest::mouseClick(viewButton(*m_screen, "模组排列图"), Qt::LeftButton);
        QTRY_COMPARE(toolbar->zoomText(), QString("100%"));
        QVERIFY(toolbar->zoomInButton()->isEnabled());
    }

    void pressingTheCurrentViewResetsTheZoom() {
        DrawingToolbar *toolbar = m_screen->workspace()->toolbar();
        state()->zoomIn();
        state()->zoomIn();
        QTRY_COMPARE(toolbar->zoomText(), QString("150%"));
        ChoiceButton *current = viewButton(*m_screen, "完整图");
        QTest::mouseClick(current, Qt::LeftButton);
        QTRY_COMPARE(toolbar->zoomText(), QString("100%"));
        QCOMPARE(state()->view(), QString("combined"));
        QVERIFY(current->choice().selected);
        // The choice's selected flag and the button's checked state are separate, and a click can
        // toggle a checkable button. Both have to agree after the current view is pressed again.
        QVERIFY(current->isChecked());  // still announced as the current view
    }

    void previewPaintsEachSizeOnce() {
        DrawingPreview *preview = m_screen->workspace()->area()->preview();
        state()->switchView("power");
        QTRY_COMPARE(preview->box()->document(), state()->doc());
        // Waits out the fade and then forces a paint, so that the count taken next already
        // includes the first rendering of this document. Otherwise that rendering would be charged
        // to the zoom steps.
        QTest::qWait(workbenchFadeWait());
        preview->box()->repaint();
        const int painted = preview->box()->renderCount();
        // Four steps without a return to the event loop take the zoom from 100 to 200. The sizes
        // 125, 150 and 175 must not be rendered, so the count may rise by one and not by four.
        state()->zoomIn();
        state()->zoomIn();
        state()->zoomIn();
        state()->zoomIn();
        QTRY_COMPARE(state()->zoom(), 200);
        QTest::qWait(20);
        preview->box()->repaint();
        QCOMPARE(preview->box()->renderCount(), painted + 1);
        // Fits both ways at 100 %, scrolls at 200 %.
        QScrollBar *bar = preview->scrollArea()->horizontalScrollBar();
        // Without a scroll range the loop below would set the same position each time and its
        // unchanged count would prove nothing.
        QVERIFY(bar->maximum() > 0);
        for (int i = 0; i < 10; ++i) {
            // The positions run from 0 to 90 % of the range. Each forced repaint has to be served
            // from the picture already rendered for this size.
            bar->setValue(bar->maximum() * i / 10);
            preview->box()->repaint();
        }
        QCOMPARE(preview->box()->renderCount(), painted + 1);
        const QRectF drawing = preview->box()->drawingRect();
        // The drawing keeps a 16 pixel margin even when it is larger than the viewport; the half
        // pixel allows for rounding when it is centred.
        QVERIFY(drawing.left() >= 16 - 0.5 && drawing.top() >= 16 - 0.5);
    }

    void exportButtonsReportThroughToasts() {
        // Installed before the first press so that the export asks the fake instead of opening a
        // native dialog. A path in answer stands for a chosen file, std::nullopt for a cancelled
        // dialog.
        auto dialogs = installFakeDialogs();
        QTemporaryDir dir;
        const QString path = dir.filePath("drawing.svg");
        dialogs->answer = path;
        DrawingExportBar *bar = m_screen->workspace()->exportBar();
        QCOMPARE(bar->buttons().size(), 3);
        QCOMPARE(bar->buttons()[0]->barConfig().label, QString("导出 SVG"));
        QCOMPARE(bar->sizeSelect()->shownText(), QString("4800 px"));
        QCOMPARE(bar->sizeSelect()->accessibleName(), QString("输出宽度"));
        QTest::mouseClick(bar->buttons()[0], Qt::LeftButton);
        QTRY_VERIFY(m_screen->lastToast().isShowing());
        QCOMPARE(m_screen->lastToast().toast()->message(), "图片已保存：" + path);
        QVERIFY(!m_screen->lastToast().toast()->isError());
        // The suggested name is built from the state: view, mounting, columns × rows and the
        // display size in millimetres.
        QCOMPARE(dialogs->saves[0].suggestedName, QString("LED-完整图-横装-22x24-7040x3840mm.svg"));

        // QPointer turns null when the toast is destroyed, so the last check can accept an older
        // toast that is finished or already deleted without touching freed memory.
        QPointer<AppToast> first = m_screen->lastToast().toast();
        dialogs->answer = std::nullopt;
        QTest::mouseClick(bar->buttons()[2], Qt::LeftButton);
        // Waiting for a different toast comes first: the first one may still be showing, and
        // isShowing() alone would then pass before the second press had any effect.
        QTRY_VERIFY(m_screen->lastToast().toast() != first.data());
        QTRY_VERIFY(m_screen->lastToast().isShowing());
        QCOMPARE(m_screen->lastToast().toast()->message(), QString("已取消保存"));
        QTRY_VERIFY(!first || first->isFinished());  // the older toast is dismissed
    }

    void exportButtonsWaitForTheRunningExport() {
        auto dialogs = installFakeDialogs();
        // The held answer keeps the first export open, giving the test time to look at the other
        // buttons while it runs.
        dialogs->holdAnswer = true;
        dialogs->answer = std::nullopt;
        DrawingExportBar *bar = m_screen->workspace()->exportBar();
        QTest::mouseClick(bar->buttons()[0], Qt::LeftButton);
        QTRY_VERIFY(dialogs->waiting);
        QTRY_VERIFY(!bar->buttons()[1]->isActionable());
        // The press on the second button must have no effect: the list of requested saves still
        // has one entry. Releasing the dialog ends the export as cancelled, and that must free the
        // buttons as well.
        QTest::mouseClick(bar->buttons()[1], Qt::LeftButton);
        QCOMPARE(dialogs->saves.size(), 1);
        dialogs->release();
        QTRY_VERIFY(bar->buttons()[1]->isActionable());
    }

    void formMovesBetweenSidebarAndArea_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<bool>("split");
        // The limit is inclusive: at 680 the form is in the sidebar, at 679 it stands in the area.
        // Split is a separate condition, since 680 has the sidebar but no split.
        QTest::newRow("exactly 680") << 680 << true << false;
        QTest::newRow("679") << 679 << false << false;
        QTest::newRow("wide") << 1388 << true << true;
    }
    void formMovesBetweenSidebarAndArea() {
        QFETCH(int, width);
        QFETCH(bool, sidebar);
        QFETCH(bool, split);
        DrawingWorkspace *workspace = m_screen->workspace();
        m_screen->resize(width, 860);
        QTRY_COMPARE(workspace->width(), width);
        QCOMPARE(workspace->formInSidebar(), sidebar);
        QTRY_COMPARE(workspace->area()->isSplit(), split);
        QCOMPARE(workspace->sidebar()->isVisible(), sidebar);
        QCOMPARE(workspace->area()->formCard()->isVisible(), !sidebar);
        // There is one form, moved between two parents. Checking both ancestors shows that it
        // hangs under exactly one of them, and a visible form shows that the move didn't leave it
        // hidden.
        QVERIFY(workspace->area()->formCard()->isAncestorOf(workspace->form()) == !sidebar);
        QVERIFY(workspace->sidebar()->isAncestorOf(workspace->form()) == sidebar);
        QVERIFY(workspace->form()->isVisible());
        if (!split) {
            // Without the split, the preview's height comes from previewColumnHeight() and not
            // from whatever space the layout has left.
            QCOMPARE(workspace->area()->preview()->height(), previewColumnHeight(workspace->area()->height()));
        }
        // The form keeps working wherever it stands.
        typeInto(workspace->form()->field("rows"), "10");
        QTRY_VERIFY(state()->stale());
    }

    // The toolbar's two ends after the status text grew: both whole, inside
    // the row, with every view label on one line and uncut, at the window
    // widths from the minimum up (the screen is the window less the rail).
    void toolbarEndsStayWholeAfterAnEdit_data() {
        QTest::addColumn<int>("window");
        for (int w : {760, 880, 1020, 1440, 1900})
            QTest::newRow(qPrintable(QString::number(w))) << w;
    }
    void toolbarEndsStayWholeAfterAnEdit() {
        QFETCH(int, window);
        constexpr int kRail = 52;
        m_screen->resize(window - kRail, 520);
        QTRY_COMPARE(m_screen->workspace()->width(), window - kRail);
        DrawingToolbar *toolbar = m_screen->workspace()->toolbar();
        typeInto(form()->field("rows"), "10");
        QTRY_COMPARE(toolbar->status()->text(), QString("参数已修改，待生成"));
        // The longer status text has arrived, but the layout may still have a pass queued.
        // Geometry read before that pass would be the old one.
        QCoreApplication::processEvents();
        QWidget *right = toolbar->status()->parentWidget();
        QWidget *left = toolbar->viewButtons().first()->parentWidget();
        TwoEndsRow *row = toolbar->row();
        QVERIFY(row->rect().contains(right->geometry()));
        QVERIFY(row->rect().contains(left->geometry()));
        // Equality rules out both cases: a narrower label would cut the text, a wider one would
        // have taken room from the rest of the row.
        QCOMPARE(toolbar->status()->width(), toolbar->status()->sizeHint().width());
        // geometry() is relative to a widget's own parent, so direct children are the ones that
        // can be compared with right->rect().
        for (QWidget *child : right->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY(right->rect().contains(child->geometry()));
        for (ChoiceButton *button : toolbar->viewButtons()) {
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->choice().label));
            QCOMPARE(button->height(), button->sizeHint().height());  // one line
        }
        QVERIFY(toolbar->fitButton()->width() >= toolbar->fitButton()->minimumSizeHint().width());
        // The fit button's parent is a group inside the left end, so the group's geometry is
        // compared here, in the left end's coordinates.
        QVERIFY(left->rect().contains(toolbar->fitButton()->parentWidget()->geometry()));
    }

    // A short window makes the sidebar scroll: the kit's thin bar stands
    // beside the form, which keeps its right inset, and no field reaches
    // under the bar or past the viewport.
    void sidebarFormStaysBesideItsScrollBar_data() {
        QTest::addColumn<int>("window");
        for (int w : {760, 880, 1020})
            QTest::newRow(qPrintable(QString::number(w))) << w;
    }
    void sidebarFormStaysBesideItsScrollBar() {
        QFETCH(int, window);
        constexpr int kRail = 52;
        m_screen->resize(window - kRail, 520);
        QTRY_COMPARE(m_screen->workspace()->width(), window - kRail);
        QScrollArea *area = m_screen->workspace()->sidebar()->scrollArea();
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        QVERIFY(area->verticalScrollBar()->width() <= 10);
        // The scroll area must not be a Tab stop of its own; toolbarKeyboardWalk() checks the same
        // rule by walking.
        QCOMPARE(area->focusPolicy(), Qt::NoFocus);
        const int viewport = area->viewport()->width();
        // Content as wide as the viewport has nothing to scroll sideways and doesn't run beneath
        // the vertical bar.
        QCOMPARE(area->widget()->width(), viewport);
        const QList<QWidget *> fields{form()->mountingTabs(), form()->presetSelect(), form()->field("cols"),
                                      form()->field("rows")};
        for (QWidget *field : fields) {
            const QRect r(field->mapTo(area->viewport(), QPoint()), field->size());
            // QRect::right() is left + width - 1, hence the + 1. In a viewport of 280, a field at
            // 16 with width 248 has right() 263, and 264 is exactly the 280 - 16 allowed.
            QVERIFY2(r.right() + 1 <= viewport - 16, qPrintable(field->accessibleName()));
            QVERIFY(r.left() >= 16);
        }
    }

    // A window tall enough for the whole form: the sidebar has nothing to
    // scroll, so it neither shows its bar nor scrolls into empty space below
    // the form (the sections' headings once measured themselves one
    // character a line). Opening a section makes it scroll again.
    void tallSidebarScrollsOnlyForItsContent() {
        constexpr int kRail = 52;
        m_screen->resize(1440 - kRail, 900);
        QTRY_COMPARE(m_screen->workspace()->height(), 900);
        QScrollArea *area = m_screen->workspace()->sidebar()->scrollArea();
        // The content is stretched to the viewport when it fits. Equal heights therefore mean no
        // leftover scroll range, which the maximum of 0 confirms.
        QTRY_COMPARE(area->widget()->height(), area->viewport()->height());
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        // A heading measured at one character a line would ask for far more than 120 pixels, so
        // this generous bound catches it without fixing the exact height.
        for (AppAccordion *section : form()->findChildren<AppAccordion *>())
            QVERIFY(section->minimumSizeHint().height() < 120);

        // Takes the second section and the first button inside it as its heading. Reordering the
        // sections changes which one is opened here.
        QAbstractButton *heading = form()->findChildren<AppAccordion *>().value(1)->findChild<QAbstractButton *>();
        QVERIFY(heading);
        QTest::mouseClick(heading, Qt::LeftButton);
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    // In a narrow sidebar a section's subtitle wraps: its heading grows with
    // it, so the two lines neither overlap the title nor get cut.
    void sectionHeadingsGrowWithTheirWrappedText() {
        m_screen->resize(880 - 52, 600);
        QTRY_COMPARE(m_screen->workspace()->width(), 880 - 52);
        QTest::qWait(50);
        bool wrapped = false;
        for (AppAccordion *section : form()->findChildren<AppAccordion *>()) {
            auto *heading = section->findChild<QAbstractButton *>();
            QVERIFY(heading);
            // The height has to equal the height needed at the actual width: less would cut the
            // wrapped text, more would leave a gap. The same holds for each label inside the
            // heading.
            QCOMPARE(heading->height(), heading->heightForWidth(heading->width()));
            for (QLabel *label : heading->findChildren<QLabel *>()) {
                QCOMPARE(label->height(), label->heightForWidth(label->width()));
                // The 4 pixels keep a one-line label with slight padding from counting as wrapped.
                // With a font height of 16, 20 is still one line while two lines give about 32.
                wrapped = wrapped || label->height() > label->fontMetrics().height() + 4;
            }
        }
        QVERIFY(wrapped);  // the case this is about: some subtitle takes two lines here
    }

    // Keyboard only, from the first view button: the toolbar's controls in
    // order, then on into the drawing area; every stop is a visible, named
    // control (no scroll area or container takes a stop of its own).
    void toolbarKeyboardWalk() {
        m_screen->activateWindow();
        // Key events are sent to QApplication::focusWidget(), which is null while no window of the
        // application is active.
        QVERIFY(QTest::qWaitForWindowActive(m_screen.get()));
        viewButton(*m_screen, "完整图")->setFocus(Qt::TabFocusReason);
        // Focus can rest on an inner widget without a name, such as an editor inside a field, so
        // the search climbs to the nearest named ancestor.
        auto name = [] {
            for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (!w->accessibleName().isEmpty()) return w->accessibleName();
            return QStringLiteral("<unnamed>");
        };
        QStringList seen;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus && focus->isVisible());
            QVERIFY2(!qobject_cast<QAbstractScrollArea *>(focus), qPrintable(name()));
            seen << name();
        }
        // The walk starts on the first view button, so that one isn't in the list. Both zoom
        // buttons are stops because the zoom is 100 %; at a limit one of them would be disabled
        // and Tab would skip it.
        QCOMPARE(seen.mid(0, 6), (QStringList{"模组排列图", "钢结构图", "电源连接图", "缩小", "放大", "适应"}));
        QVERIFY(!seen.contains("<unnamed>"));
    }

    void statGridColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("columns");
        // Width and density both count: at 800 the full grid has four columns and the compact one
        // two, and both fall to a single column when narrow.
        QTest::newRow("full 800") << 800 << false << 4;
        QTest::newRow("full 500") << 500 << false << 2;
        QTest::newRow("full 100") << 100 << false << 1;
        QTest::newRow("compact 800") << 800 << true << 2;
        QTest::newRow("compact 200") << 200 << true << 1;
    }
    void statGridColumns() {
        QFETCH(int, width);
        QFETCH(bool, compact);
        QFETCH(int, columns);
        // Built directly from the default model and without a parent, so its width can be set
        // freely, apart from the screen's layout.
        StatGrid grid(structureStats(*state()->model()), compact);
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        QCOMPARE(grid.columns(), columns);
        const StatGridMetrics m = statGridMetrics(width, compact);
        // The second cell shows the column count in pixels: it stands one cell and one gap to the
        // right or, with a single column, at x = 0 in the next row, where the comparison
        // multiplies by false.
        QCOMPARE(grid.cells()[1]->x(), int(std::round(m.cellWidth + m.gap)) * (columns > 1));
    }

    void previewGeometryFitsAndZooms() {
        // A margin of 16 on each side leaves 1000 × 600. The 2000 × 1000 drawing is limited by its
        // width, scale 0.5, giving 1000 × 500; it fits, so the box keeps the viewport's size.
        const PreviewGeometry fit = previewGeometry(1032, 632, 2000, 1000, 100);
        QCOMPARE(fit.drawn, QSizeF(1000, 500));
        QCOMPARE(fit.box, QSizeF(1032, 632));
        // Here 1000 × 500 is left, so the fit is 500 × 500 and 200 % doubles it to 1000 × 1000.
        // The box adds the margins, 1032 each way, and outgrows the height of 532, so it scrolls
        // vertically.
        const PreviewGeometry tall = previewGeometry(1032, 532, 1000, 1000, 200);
        QCOMPARE(tall.drawn, QSizeF(1000, 1000));
        QCOMPARE(tall.box, QSizeF(1032, 1032));
        // A viewport smaller than its margins gives an empty drawing and not a negative size.
        QCOMPARE(previewGeometry(10, 10, 100, 50, 100).drawn, QSizeF(0, 0));
        QCOMPARE(inspectorWidth(1000), 310);
        QCOMPARE(inspectorWidth(620), 280);
        // The height is held between 360 and 760: 300 is raised to the lower bound and 2000 cut to
        // the upper one.
        QCOMPARE(previewColumnHeight(300), 360);
        QCOMPARE(previewColumnHeight(2000), 760);
    }

    void screenshot() {
        // Writes the screen at 1440 × 900 when asked to (for a person to look at).
        m_screen->resize(1388, 900);
        QTest::qWait(50);
        const QPixmap shot = m_screen->grab();
        QVERIFY(!shot.isNull());
        // Without the variable the test still checks that both layouts can be grabbed, but writes
        // no file.
        const QString target = qEnvironmentVariable("DRAWING_SCREENSHOT");
        if (!target.isEmpty()) QVERIFY(shot.save(target));
        // And the narrow layout, with the form above the preview.
        m_screen->resize(660, 900);
        QTest::qWait(50);
        const QPixmap narrow = m_screen->grab();
        QVERIFY(!narrow.isNull());
        // The second name is made by replacing ".png", so the target has to contain it for the two
        // pictures to get different names. replace() edits in place, hence the copy of the const
        // string.
        if (!target.isEmpty()) QVERIFY(narrow.save(QString(target).replace(".png", "-narrow.png")));
    }

private:
    // Milliseconds to wait before previewPaintsEachSizeOnce() takes its starting count. If the
    // fade gets longer, this has to grow with it, or paints from the fade fall into the measured
    // part.
    static int workbenchFadeWait() { return 300; }
};

// The moc include has to follow the class, because Q_OBJECT is used in a .cpp file and the
// generated code needs the full definition above it.
REGISTER_TEST(DrawingScreenTest)
#include "test_screen.moc"
