// The canvas with synthetic pointer events: handle hits in screen pixels,
// selection, body drags, Shift-scaling, corner and node warps, annotations.
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/scene_canvas.h"
#include "effect_screen/editor_test_support.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QTest>

using namespace effect;
using namespace editortest;

namespace {

// The default screen, moved and sized for a test.
void placeFirst(EffectEditor &editor, double x, double y, double w, double h) {
    // The placement goes through edit() and so adds one undo step, which tests that compare
    // undoCount() afterwards must include.
    editor.edit([=](Scene &scene) {
        ScreenConfig &s = scene.screens.first();
        s.x = x;
        s.y = y;
        s.width = w;
        s.height = h;
    });
}

}  // namespace

// Every test gets a fresh screen at 100 % zoom, where one scene px is one canvas px. Events go to
// the canvas, and the results are read back from the editor's scene, drag state and undo count.
class CanvasTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EffectScreen> m_screen;
    EffectEditor *editor() { return m_screen->editor(); }
    SceneCanvas *canvas() { return m_screen->workspace()->canvasArea()->canvas(); }
    // Scene px to the canvas box's own coordinates.
    QPointF at(QPointF scenePoint) { return scenePoint * canvas()->scale(); }

private slots:
    void init() {
        m_screen = std::make_unique<EffectScreen>(nullptr);
        m_screen->resize(1200, 800);
        activate(*m_screen);
        // A fixed zoom keeps scale() independent of the window size. It is set on the editor, and
        // the workspace is refreshed before any test reads the scale.
        editor()->setZoom(QStringLiteral("100"));
        m_screen->workspace()->refresh();
    }
    void cleanup() { m_screen.reset(); }

    // The reach is measured on the screen and its limit is exclusive: at 50 % zoom, 11.9 screen px
    // are 23.8 scene px and still grab the handle, while 12.0 screen px miss at either zoom.
    void handleGrabbedWithinTwelveScreenPixels_data() {
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("grabbed");
        for (const char *zoom : {"100", "50"}) {
            QTest::addRow("%s%% at 11.9 px", zoom) << QString::fromLatin1(zoom) << 11.9 << true;
            QTest::addRow("%s%% at 12.0 px", zoom) << QString::fromLatin1(zoom) << 12.0 << false;
        }
    }

    void handleGrabbedWithinTwelveScreenPixels() {
        QFETCH(QString, zoom);
        QFETCH(double, offset);
        QFETCH(bool, grabbed);
        editor()->setZoom(zoom);
        m_screen->workspace()->refresh();
        QCOMPARE(canvas()->scale(), zoom.toDouble() / 100);
        const ScreenConfig &screen = *editor()->current();
        // Right of the top-left corner by `offset` screen px, inside the screen.
        press(canvas(), at(QPointF(screen.x, screen.y)) + QPointF(offset, 0));
        QVERIFY(editor()->drag());
        // A miss still starts a drag, but one of the body without a handle. That is why the drag
        // is checked first and the handle separately.
        QCOMPARE(editor()->drag()->handle.has_value(), grabbed);
        // Corner 0 is the top-left one; the bottom-right one, used in the tests below, is corner
        // 2.
        if (grabbed) QCOMPARE(*editor()->drag()->handle->corner, 0);
        QCOMPARE(editor()->undoCount(), 1);  // one snapshot at the press
    }

    void pressSelectsTheTopmostScreen() {
        editor()->edit([](Scene &scene) {
            ScreenConfig top = ScreenConfig::create(2);
            top.x = 600;
            top.y = 400;
            scene.screens.append(top);
        });
        // In the overlap of both: the later one in the list.
        press(canvas(), at({700, 500}));
        release(canvas(), at({700, 500}));
        QCOMPARE(editor()->selectedId(), 2);
        // A handle of the selected screen wins over the screen on top of it.
        editor()->select(1);
        const ScreenConfig &first = *editor()->current();
        const QPointF corner(first.x + first.width, first.y + first.height);
        // Guards the premise: were the corner not covered by the second screen, the press could
        // only hit the first and would prove nothing about the order.
        QVERIFY(contains(boundary(editor()->scene().screens[1]), corner));
        press(canvas(), at(corner));
        QCOMPARE(editor()->selectedId(), 1);
        QVERIFY(editor()->drag()->handle);
        release(canvas(), at(corner));
    }

    void bodyDragEndsOnWholePixels() {
        placeFirst(*editor(), 10, 10, 400, 200);
        // 10 px right of and 40 px below the corner at (10, 10), so about 41 px away and out of
        // reach of its handle: the body is dragged.
        press(canvas(), at({20, 50}));
        move(canvas(), at({22.5, 50}));
        // 10 + 2.5 = 12.5, which is rounded to 13 during the drag and not only at the release.
        QCOMPARE(editor()->current()->x, 13.0);
        // A press on empty canvas keeps the selection and drags it from there.
        release(canvas(), at({22.5, 50}));
        press(canvas(), at({1000, 900}));
        move(canvas(), at({1100, 900}));
        release(canvas(), at({1100, 900}));
        // The second drag starts from the rounded position: 13 + 100 = 113.
        QCOMPARE(editor()->current()->x, 113.0);
        QCOMPARE(editor()->selectedId(), 1);
    }

    void shiftDragScalesAboutTheOppositeCorner() {
        placeFirst(*editor(), 100, 100, 400, 200);
        press(canvas(), at({500, 300}));
        // The pointer's way is projected on the diagonal from the opposite corner: f = 1 + (400 ×
        // 400 + 200 × 200) / (400² + 200²) = 2, so both sides double and the top-left corner
        // stays.
        move(canvas(), at({900, 500}), Qt::ShiftModifier);
        const ScreenConfig &s = *editor()->current();
        QCOMPARE(QRectF(s.x, s.y, s.width, s.height), QRectF(100, 100, 800, 400));
        // Past the anchor the size stops at 1 %.
        move(canvas(), at({-2000, -2000}), Qt::ShiftModifier);
        // Measured from the press at (500, 300), f would be 1 − (2500 × 400 + 2300 × 200) / 200000
        // = −6.3 and is held at 0.01. It applies to the 400 px at the press, not to the 800 px of
        // the previous move, which gives 4.
        QCOMPARE(editor()->current()->width, 4.0);
        release(canvas(), at({-2000, -2000}));
        QCOMPARE(editor()->undoCount(), 2);  // the placement and the drag
    }

    // Each move is worked out from the geometry at the press, not from the previous move. Changing
    // the modifier in the middle of a drag therefore switches between warp and scale without
    // leaving a remainder of the other.
    void shiftInTheMiddleOfACornerDrag() {
        placeFirst(*editor(), 100, 100, 400, 200);
        press(canvas(), at({500, 300}));
        move(canvas(), at({540, 300}));
        QVERIFY(!editor()->current()->corners[2].isZero());
        move(canvas(), at({540, 300}), Qt::ShiftModifier);
        QVERIFY(editor()->current()->corners[2].isZero());  // the warp made so far is dropped
        QCOMPARE(editor()->current()->width, 432.0);        // f = 1 + 40 × 400 / 200000
        move(canvas(), at({580, 300}));  // Shift released: the size at the press, the warp from the press
        const ScreenConfig &s = *editor()->current();
        QCOMPARE(s.width, 400.0);
        // Corner offsets are fractions of the screen's size: 580 − 500 = 80 px over a width of 400
        // gives 0.2.
        QCOMPARE(s.corners[2].du, 80.0 / 400);
    }

    void freeTransformDragCreatesTheNode() {
        editor()->setFreeTransform(true);
        const ScreenConfig &s = *editor()->current();
        // Free transform offers one handle per grid node, borders included, hence one more than
        // the cells in each direction.
        QCOMPARE(editor()->handles().size(), (s.cols + 1) * (s.rows + 1));
        const QPointF node = surfacePoint(s, 2.0 / s.cols, 1.0 / s.rows);
        // The mesh holds no entry for a node that was not moved. This has to be asked with
        // contains(), because value() returns a default offset for a missing key as well.
        QVERIFY(!s.mesh.contains({2, 1}));
        press(canvas(), at(node));
        move(canvas(), at(node + QPointF(0, 34)));
        release(canvas(), at(node + QPointF(0, 34)));
        const FaceOffset offset = editor()->current()->mesh.value({2, 1});
        QCOMPARE(offset.du, 0.0);
        // The offset is stored relative to the screen's height, while the drag is in scene px. A
        // purely vertical drag leaves du at zero.
        QCOMPARE(offset.dv, 34.0 / s.height);
    }

    void shortAnnotationsAreDropped_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QPointF>("stored");
        // Lines start at (100, 100). A length of exactly 8 px is dropped and 8.5 px is kept, so
        // the limit itself does not count as long enough.
        QTest::newRow("8 px: dropped") << int(AnnotationMode::Free) << QPointF(108, 100) << false << QPointF();
        QTest::newRow("free") << int(AnnotationMode::Free) << QPointF(108.5, 100) << true << QPointF(108.5, 100);
        QTest::newRow("vertical keeps x")
            << int(AnnotationMode::Vertical) << QPointF(300, 400) << true << QPointF(100, 400);
        QTest::newRow("horizontal keeps y")
            << int(AnnotationMode::Horizontal) << QPointF(300, 104) << true << QPointF(300, 100);
    }

    void shortAnnotationsAreDropped() {
        QFETCH(int, mode);
        QFETCH(QPointF, end);
        QFETCH(bool, added);
        QFETCH(QPointF, stored);
        // With a mode set, the press begins a line instead of grabbing the screen or one of its
        // handles.
        editor()->setAnnotationMode(AnnotationMode(mode));
        // A copy, not a reference, so that the comparison after the drag is against the old state.
        const ScreenConfig before = *editor()->current();
        press(canvas(), at({100, 100}));
        move(canvas(), at(end));
        release(canvas(), at(end));
        QCOMPARE(editor()->scene().annotations.size(), added ? 1 : 0);
        // A dropped line must leave no undo step behind either.
        QCOMPARE(editor()->undoCount(), added ? 1 : 0);
        // The mode ends with the release whether or not the line was kept, so each annotation
        // needs the mode set anew.
        QVERIFY(!editor()->annotationMode());
        QCOMPARE(*editor()->current(), before);  // no screen was touched
        if (added) {
            const SceneAnnotation &a = editor()->scene().annotations.first();
            QCOMPARE(a.end, stored);
            QCOMPARE(a.label, QStringLiteral("尺寸标注"));
            QCOMPARE(a.color, before.annotationColor);
        }
    }

    void theFaceIsDrawnWhereItsHandlesAre() {
        m_screen->show();
        // The picture is taken from the widgets, so the window has to be exposed before the zoom
        // is fitted and the shot is made.
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        editor()->setZoom(QStringLiteral("fit"));
        m_screen->workspace()->refresh();
        const QImage shot = testing::shot(m_screen.get(), QStringLiteral("effect_screen"), QStringLiteral("canvas"));
        const ScreenConfig &s = *editor()->current();
        // Goes from scene px through the canvas's scale to the coordinates of the whole screen
        // widget, which the shot covers.
        auto colourAt = [&](QPointF scenePoint) {
            return shot.pixelColor(canvas()->mapTo(m_screen.get(), at(scenePoint).toPoint()));
        };
        // Half way down, 40 scene px inside the left edge. Any shift between the drawing and the
        // geometry used for hits shows up as a wrong colour here or at the point 200 px outside.
        const QColor face = colourAt({s.x + 40, s.y + s.height / 2});
        QVERIFY2(face.red() < 16 && face.green() < 16 && face.blue() < 16, qPrintable(face.name()));
        QCOMPARE(colourAt({s.x - 200, s.y + s.height / 2}), QColor(0x25, 0x32, 0x48));
    }

    void otherButtonsAndExportsAreIgnored() {
        QWidget *keys = m_screen->workspace();
        // Copied before the press, so that a change of any compared property of the screen is
        // noticed.
        const ScreenConfig before = *editor()->current();
        press(canvas(), at({500, 400}), Qt::RightButton);
        QVERIFY(!editor()->drag());
        QVERIFY(!keys->hasFocus());
        QCOMPARE(editor()->undoCount(), 0);
        QCOMPARE(*editor()->current(), before);
    }
};

REGISTER_TEST(CanvasTest)
#include "test_canvas.moc"
