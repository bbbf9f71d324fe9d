// The property panel: which controls show, number fields and their undo
// steps, the mesh columns, the font stepper, content switches, value texts.
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/led_panel_inspector.h"
#include "app/effect/screen/scene_canvas.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/number_field.h"
#include "effect_screen/editor_test_support.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

using namespace effect;
using namespace editortest;

// Drives the effect editor inside a real EffectScreen and checks scene values, undo counts and the
// controls that show. QTest runs init() and cleanup() around each test and each data row, so undo
// counts and positions start afresh. Most changes go straight to the editor, while the typing
// tests send keys to the panel's own line edits. Tests that look at the panel after an editor
// change call refresh() first. Expected positions build on the first screen's starting x of 410.
class PropertiesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EffectScreen> m_screen;
    EffectEditor *editor() { return m_screen->editor(); }
    LedPanelInspector *panel() { return m_screen->workspace()->inspector(); }
    void refresh() { m_screen->workspace()->refresh(); }
    // Answers false both for a label the panel has no control for and for a control that is there
    // but hidden.
    bool shown(const QString &label) {
        // Within its own tab: the other tab's page is hidden as a whole.
        QWidget *w = panel()->control(label);
        if (!w) return false;
        // A control that is not below the screen tab is taken to be on the annotation tab.
        // isVisibleTo() then ignores whether that tab is the open one.
        QWidget *tab = panel()->screenTab()->isAncestorOf(w) ? panel()->screenTab() : panel()->annotationTab();
        return w->isVisibleTo(tab);
    }

private slots:
    // The window has to be active as well as exposed, because a line edit only gets keyboard focus
    // in the active window and the typing tests depend on that focus.
    void init() {
        m_screen = std::make_unique<EffectScreen>(nullptr);
        m_screen->resize(1300, 800);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        m_screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_screen.get()));
        activate(*m_screen);
        refresh();
    }
    void cleanup() { m_screen.reset(); }

    void withoutSelectionOnlyTheFreeAnnotations() {
        QVERIFY(shown(QStringLiteral("X / px")));
        QVERIFY(shown(QStringLiteral("显示文字")));
        QVERIFY(!shown(QStringLiteral("填充方式")));
        // Id 0 stands for no selection. Before this call the first screen is selected and holds
        // text, so its text control shows and the fill control does not.
        editor()->select(0);
        refresh();
        // The labels stay plain UTF-8 literals so that QVERIFY2 can print the one that failed.
        for (const char *label : {"X / px", "形状", "图片", "显示文字", "包边 / px", "实际宽 / mm", "显示屏体尺寸标注"})
            QVERIFY2(!shown(QString::fromUtf8(label)), label);
        for (const char *label : {"标注文字", "横向", "自由"})
            QVERIFY2(shown(QString::fromUtf8(label)), label);
    }

    void typingIntoOneFieldIsOneStep() {
        // Puts a different step in front of the typing, so the test also shows that the x run does
        // not merge into an earlier edit of y.
        editor()->setNumber(QStringLiteral("y"), QStringLiteral("300"));
        QCOMPARE(editor()->undoCount(), 1);
        auto *x = qobject_cast<NumberField *>(panel()->control(QStringLiteral("X / px")));
        QLineEdit *edit = x->field()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        // Emptying the field changes nothing in the scene, since an empty text is not taken as a
        // number. The keys then give 1, 12 and 120, and a single undo must go back to 410, not to
        // 12.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QStringLiteral("120"));
        QCOMPARE(editor()->current()->x, 120.0);
        QCOMPARE(editor()->undoCount(), 2);  // the y edit and the whole x run
        editor()->undo();
        QCOMPARE(editor()->current()->x, 410.0);
        QCOMPARE(editor()->current()->y, 300.0);
    }

    // A field the user has left shows the screen again when something else
    // changes it: a drag after a typed X (left with Tab), a reset after a
    // typed rotation (left for the reset button). The typed run stays one
    // undo step, and typing into the field again is the next one.
    void aLeftFieldFollowsTheScreen_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("typedValue");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("X, Tab, drag") << "X / px" << "100" << 100.0 << "300";
        QTest::newRow("rotation, reset") << "旋转 / °" << "15" << 15.0 << "0";
    }
    void aLeftFieldFollowsTheScreen() {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(double, typedValue);
        QFETCH(QString, shownAfter);
        // Picks the property to watch and the way the field is left: the reset button for
        // rotation, Tab and a drag for X.
        const bool rotation = label != QLatin1String("X / px");
        auto value = [this, rotation] { return rotation ? editor()->current()->rotation : editor()->current()->x; };
        // At 100 percent a distance dragged on the canvas equals the same distance in the scene,
        // which the expected 300 relies on.
        editor()->setZoom(QStringLiteral("100"));
        refresh();
        auto *field = qobject_cast<NumberField *>(panel()->control(label));
        QLineEdit *edit = field->field()->lineEdit();
        edit->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        // Counted here so that the later checks are relative: one step for typing, one for the
        // drag or reset, one for typing again.
        const qsizetype steps = editor()->undoCount();
        QTest::keyClicks(edit, typed);
        QCOMPARE(value(), typedValue);
        QCOMPARE(editor()->undoCount(), steps + 1);
        if (rotation) {
            auto *reset = testing::findVisibleByAccessibleName<QAbstractButton>(panel(),
                                                                                QStringLiteral("重置当前屏体变形"));
            QVERIFY(reset);
            QTest::mouseClick(reset, Qt::LeftButton);
        } else {
            QTest::keyClick(edit, Qt::Key_Tab);
            QVERIFY(!edit->hasFocus());
            // Leaving the field must not add a step of its own, as the value was already taken
            // while typing.
            QCOMPARE(editor()->undoCount(), steps + 1);
            SceneCanvas *canvas = m_screen->workspace()->canvasArea()->canvas();
            const ScreenConfig &s = *editor()->current();
            // The middle of the screen, turned from scene units into canvas pixels. It is worked
            // out before the press because s refers to the live screen that the drag moves.
            const QPointF from = QPointF(s.x + s.width / 2, s.y + s.height / 2) * canvas->scale();
            press(canvas, from);
            move(canvas, from + QPointF(100, 20));
            move(canvas, from + QPointF(200, 40));
            release(canvas, from + QPointF(200, 40));
            // The typed 100 plus the 200 pixels dragged gives 300. The second move is measured
            // from the press point, not added to the first.
            QCOMPARE(editor()->current()->x, 300.0);
        }
        // The whole drag, with both of its moves, is one step, and so is the reset.
        QCOMPARE(editor()->undoCount(), steps + 2);
        refresh();
        QCOMPARE(field->text(), shownAfter);
        // The value the last undo must return to: 300 after the drag or 0 after the reset. Landing
        // on the typed 100 or 15 would mean the second run had joined the first.
        const double afterAction = value();
        edit->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("42"));
        QCOMPARE(editor()->undoCount(), steps + 3);
        editor()->undo();
        QCOMPARE(value(), afterAction);
    }

    // The value column is only read for rows that are taken; the refused ones carry 0.0 as a
    // filler.
    void numbers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::newRow("x letters") << "x" << "abc" << false << 0.0;
        QTest::newRow("x Infinity") << "x" << "Infinity" << false << 0.0;
        QTest::newRow("x empty") << "x" << "" << false << 0.0;
        QTest::newRow("x negative") << "x" << " -12.5 " << true << -12.5;
        QTest::newRow("cols 0") << "cols" << "0" << false << 0.0;
        QTest::newRow("cols 201") << "cols" << "201" << false << 0.0;
        // Refused although it could round up to 1: the lower limit holds for the number as typed,
        // before rounding. The next row shows 7.6 inside the range becoming 8.
        QTest::newRow("cols 0.5") << "cols" << "0.5" << false << 0.0;
        QTest::newRow("cols 7.6") << "cols" << "7.6" << true << 8.0;
        QTest::newRow("cols 200") << "cols" << "200" << true << 200.0;
        QTest::newRow("rows 1.4") << "rows" << "1.4" << true << 1.0;
    }

    void numbers() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(double, value);
        // Gives the mesh one moved point, so the end of the test can tell whether the edit cleared
        // it. This edit is an undo step too, so the steps are counted after it.
        editor()->edit([](Scene &scene) { scene.screens.first().mesh.insert({1, 1}, {0.1, 0.1}); });
        // A copy, because a reference would follow the edit and make the comparison below pass for
        // nothing.
        const ScreenConfig before = *editor()->current();
        const qsizetype steps = editor()->undoCount();
        editor()->setNumber(key, text);
        const ScreenConfig &s = *editor()->current();
        if (!taken) {
            QCOMPARE(s, before);
            QCOMPARE(editor()->undoCount(), steps);
            QCOMPARE(editor()->controlText(key), text);  // the field keeps what was typed
            return;
        }
        QCOMPARE(editor()->undoCount(), steps + 1);
        const double stored = key == QLatin1String("x") ? s.x : key == QLatin1String("cols") ? s.cols : s.rows;
        QCOMPARE(stored, value);
        // A new column or row count empties the mesh, while a new x leaves the moved point in
        // place.
        QCOMPARE(s.mesh.isEmpty(), key != QLatin1String("x"));
    }

    // The size is held between 1 and 200: 199 plus 2 stops at 200, and 2 minus 2 stops at 1
    // instead of reaching 0.
    void fontStepper() {
        editor()->edit([](Scene &scene) { scene.screens.first().fontSizePercent = 199; });
        editor()->fontStep(2);
        QCOMPARE(editor()->current()->fontSizePercent, 200.0);
        const qsizetype steps = editor()->undoCount();
        editor()->fontStep(2);
        QCOMPARE(editor()->current()->fontSizePercent, 200.0);
        QCOMPARE(editor()->undoCount(), steps + 1);  // a step is still taken
        editor()->edit([](Scene &scene) { scene.screens.first().fontSizePercent = 2; });
        editor()->fontStep(-2);
        QCOMPARE(editor()->current()->fontSizePercent, 1.0);
    }

    // The percent sign comes from two kinds of value: bend and backgroundZoom are fractions and
    // are multiplied by 100, while fontSizePercent already is a percentage and is shown as it
    // stands.
    void valueTexts() {
        QCOMPARE(formatOutput(QStringLiteral("bend"), 0.4), QStringLiteral("40%"));
        QCOMPARE(formatOutput(QStringLiteral("textAngle"), -12.5), QStringLiteral("-12.5°"));
        QCOMPARE(formatOutput(QStringLiteral("fontSizePercent"), 28), QStringLiteral("28%"));
        QCOMPARE(formatOutput(QStringLiteral("backgroundZoom"), 1), QStringLiteral("100%"));
    }

    void contentSwitches() {
        MediaTable table;
        table.insert(
            {3, QStringLiteral("0b4a2d52-7c1e-4f3e-9a51-6f2b8c0d1e23"), MediaKind::Image, QStringLiteral("a.png")});
        editor()->setMedia(table);
        editor()->edit([](Scene &scene) {
            scene.screens.first().content = ContentKind::Image;
            scene.screens.first().resource = 3;
        });
        // Choosing the kind that is already set keeps the picture. Going to text drops it, and
        // coming back to image does not restore it.
        editor()->setContent(ContentKind::Image);
        QCOMPARE(editor()->current()->resource, std::optional<int>(3));
        editor()->setContent(ContentKind::Text);
        QVERIFY(!editor()->current()->resource);
        editor()->setContent(ContentKind::Image);
        QVERIFY(!editor()->current()->resource);
        refresh();
        // The fill control depends on the content kind alone: it shows here although no picture is
        // set.
        QVERIFY(shown(QStringLiteral("填充方式")));
        QVERIFY(!shown(QStringLiteral("显示文字")));
    }

    void resetShapeKeepsPlacement() {
        // Changes the shape, the rotation, a corner and a mesh point together, so the reset has
        // something to undo in each of them while x must stay at 410.
        editor()->edit([](Scene &scene) {
            ScreenConfig &s = scene.screens.first();
            s.shape = Shape::Curve;
            s.rotation = 12;
            s.corners[1] = {0.1, 0.2};
            s.mesh.insert({1, 1}, {0.3, 0.3});
        });
        editor()->resetShape();
        const ScreenConfig &s = *editor()->current();
        QCOMPARE(s.shape, Shape::Plane);
        QCOMPARE(s.rotation, 0.0);
        QVERIFY(s.corners[1].isZero());
        QVERIFY(s.mesh.isEmpty());
        QCOMPARE(s.x, 410.0);
        // The text behind the rotation field has to follow the reset as well, not only the scene
        // value.
        QCOMPARE(editor()->controlText(QStringLiteral("rotation")), QStringLiteral("0"));
    }
};

REGISTER_TEST(PropertiesTest)
#include "test_properties.moc"
