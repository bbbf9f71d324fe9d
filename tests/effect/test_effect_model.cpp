/*
 * Checks the screen model: points on each shape's surface, the outline and hit test built from
 * them, pointer moves turned into offsets, text parsing, copying and flatness. Many expected
 * values are worked out by hand from ScreenConfig::create(1), whose box starts at (410, 340) and
 * measures 1050 x 340. The _data slots fill tables of such cases and the slots they are named
 * after fetch one row at a time. The boundary test also ties outline points back to surfacePoint,
 * so the two must agree.
 */
#include "effect/test_effect.h"

#include "app/effect/model.h"

#include <QtTest>

#include <cmath>

using namespace effect;

namespace {

// Fields not passed in keep the values of ScreenConfig::create(1).
ScreenConfig box(Shape shape, double x, double y, double w, double h, double bend = 0.4, double rotation = 0) {
    ScreenConfig s = ScreenConfig::create(1);
    s.shape = shape;
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    s.bend = bend;
    s.rotation = rotation;
    return s;
}

// Compares each axis on its own rather than the distance. A NaN coordinate makes the comparison
// false, so it never counts as near.
bool near(QPointF a, QPointF b, double eps = 1e-9) {
    return std::abs(a.x() - b.x()) <= eps && std::abs(a.y() - b.y()) <= eps;
}

}  // namespace

// u runs from left to right and v from top to bottom, both from 0 to 1 over the screen's box.
void EffectModelTest::surfacePointOfEachShape_data() {
    QTest::addColumn<ScreenConfig>("screen");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("v");
    QTest::addColumn<QPointF>("expected");

    const ScreenConfig plane = ScreenConfig::create(1);
    QTest::newRow("plane top-left") << plane << 0.0 << 0.0 << QPointF(410, 340);
    QTest::newRow("plane bottom-right") << plane << 1.0 << 1.0 << QPointF(1460, 680);
    // 410 + 1050 / 2 is 935 and 340 + 340 / 2 is 510.
    QTest::newRow("plane centre") << plane << 0.5 << 0.5 << QPointF(935, 510);

    ScreenConfig free = plane;
    free.shape = Shape::Free;
    QTest::newRow("free is a plane") << free << 1.0 << 0.0 << QPointF(1460, 340);

    ScreenConfig curve = plane;
    curve.shape = Shape::Curve;
    QTest::newRow("curve corner stays") << curve << 1.0 << 0.0 << QPointF(1460, 340);
    QTest::newRow("curve bottom-left stays") << curve << 0.0 << 1.0 << QPointF(410, 680);
    // The sag is 0.14 * 340 = 47.6 at the default bend. It shifts the whole middle column down,
    // top edge included, and is zero at the corners.
    QTest::newRow("curve centre sags 0.14 h") << curve << 0.5 << 0.5 << QPointF(935, 510 + 47.6);
    QTest::newRow("curve top middle sags") << curve << 0.5 << 0.0 << QPointF(935, 340 + 47.6);

    ScreenConfig fold = plane;
    fold.shape = Shape::Fold;
    fold.bend = 1;
    QTest::newRow("fold centre line stays") << fold << 0.5 << 0.0 << QPointF(935, 340);
    // At bend 1 the outer edges drop by 0.45 * 340 = 153, while the centre line keeps its height.
    QTest::newRow("fold outer edge lowered") << fold << 0.0 << 0.0 << QPointF(410, 340 + 153);
    QTest::newRow("fold right corner lowered") << fold << 1.0 << 1.0 << QPointF(1460, 680 + 153);
    QTest::newRow("fold centre") << fold << 0.5 << 0.5 << QPointF(935, 510);

    ScreenConfig cylinder = plane;
    cylinder.shape = Shape::Cylinder;
    cylinder.bend = 0;
    // About 0.9696, so the corner lies 164.8 above the middle line instead of 170, at y = 345.2.
    const double edge = std::cos(M_PI / 8) * 0.4 + 0.6;  // side height factor at bend 0
    QTest::newRow("cylinder left edge on box") << cylinder << 0.0 << 0.5 << QPointF(410, 510);
    QTest::newRow("cylinder right edge on box") << cylinder << 1.0 << 0.5 << QPointF(1460, 510);
    QTest::newRow("cylinder corner shrinks") << cylinder << 0.0 << 0.0 << QPointF(410, 510 - 170 * edge);
    QTest::newRow("cylinder centre") << cylinder << 0.5 << 0.5 << QPointF(935, 510);
    // Columns crowd towards the edges: a quarter of u lands left of a quarter of the width.
    const double k = 0.25;
    // Comes to about 0.2451, which puts the column at x = 667.4; an even spread would give 672.5.
    const double quarter = std::sin(-0.25 * M_PI * k) / std::sin(k * M_PI / 2) / 2 + 0.5;
    QTest::newRow("cylinder quarter column") << cylinder << 0.25 << 0.5 << QPointF(410 + quarter * 1050, 510);

    // The disc takes the smaller side as its diameter and sits in the middle of the box: centre
    // (200, 100), radius 100. Its left end is therefore x = 100, not 0.
    const ScreenConfig circle = box(Shape::Circle, 0, 0, 400, 200);
    QTest::newRow("circle top") << circle << 0.5 << 0.0 << QPointF(200, 0);
    QTest::newRow("circle bottom") << circle << 0.5 << 1.0 << QPointF(200, 200);
    QTest::newRow("circle left") << circle << 0.0 << 0.5 << QPointF(100, 100);
    QTest::newRow("circle centre") << circle << 0.5 << 0.5 << QPointF(200, 100);
    // The corner of the u, v square lands on the rim at 45 degrees, 70.7 from the centre along
    // each axis, which gives (129.3, 29.3).
    const double r = 100 / std::sqrt(2.0);
    QTest::newRow("circle corner on the rim") << circle << 0.0 << 0.0 << QPointF(200 - r, 100 - r);

    // The turn is about the box centre (50, 25). The corner (100, 0) lies (50, -25) from it, which
    // turns into (25, 50) and ends at (75, 75).
    QTest::newRow("rotated 90") << box(Shape::Plane, 0, 0, 100, 50, 0.4, 90) << 1.0 << 0.0 << QPointF(75, 75);

    ScreenConfig cornered = plane;
    // Offsets are fractions of the box: 0.1 * 1050 = 105 across and 0.2 * 340 = 68 down. The
    // centre takes a quarter of each, 26.25 and 17.
    cornered.corners[2] = {0.1, 0.2};  // bottom-right
    QTest::newRow("corner offset moves its corner") << cornered << 1.0 << 1.0 << QPointF(1460 + 105, 680 + 68);
    QTest::newRow("corner offset spares the opposite") << cornered << 0.0 << 0.0 << QPointF(410, 340);
    QTest::newRow("corner offset weighs the centre") << cornered << 0.5 << 0.5 << QPointF(935 + 105 / 4.0, 510 + 17);

    ScreenConfig meshed = plane;  // 4 x 2 grid
    // Keys are column and row in the grid, so {4, 2} is the bottom-right node and {2, 1} the
    // centre. Their offsets are fractions of the box as well.
    meshed.mesh.insert({4, 2}, {0.1, 0});
    meshed.mesh.insert({2, 1}, {0, -0.1});
    QTest::newRow("u = 1 follows the last column's nodes") << meshed << 1.0 << 1.0 << QPointF(1460 + 105, 680);
    QTest::newRow("mesh node itself") << meshed << 0.5 << 0.5 << QPointF(935, 510 - 34);
    // u = 0.625 is column 2.5, half-way between the moved node {2, 1} and {3, 1}, which has no
    // entry and counts as unmoved. Half of -34 is -17.
    QTest::newRow("mesh half-way in its cell") << meshed << 0.625 << 0.5 << QPointF(935 + 131.25, 510 - 17);
}

void EffectModelTest::surfacePointOfEachShape() {
    QFETCH(ScreenConfig, screen);
    QFETCH(double, u);
    QFETCH(double, v);
    QFETCH(QPointF, expected);
    const QPointF p = surfacePoint(screen, u, v);
    // The tolerance is 0.000002 px, scaled up from near's default because the coordinates run into
    // the thousands.
    QVERIFY2(near(p, expected, 1e-9 * 2000),
             qPrintable(QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6)));
}

void EffectModelTest::boundaryHasSeventyTwoPointsInOrder_data() {
    QTest::addColumn<ScreenConfig>("screen");
    const ScreenConfig plane = ScreenConfig::create(3);
    // Rows come from shapeLabels(), so a shape added to that list is tested without a change here.
    for (const auto &entry : shapeLabels()) {
        ScreenConfig s = plane;
        s.shape = entry.shape;
        // A slanted outline shows that point order and direction do not depend on edges parallel
        // to the axes.
        s.rotation = 17;
        QTest::newRow(qPrintable(entry.key)) << s;
    }
}

void EffectModelTest::boundaryHasSeventyTwoPointsInOrder() {
    QFETCH(ScreenConfig, screen);
    const QPolygonF outline = boundary(screen);
    // 24 points each along the top and bottom and 12 along each side. A side leaves its end corner
    // to the next one, so corners sit at 0, 24, 36 and 60, and the last point stops a twelfth
    // short of the start.
    QCOMPARE(outline.size(), 72);
    QVERIFY(near(outline[0], surfacePoint(screen, 0, 0)));
    QVERIFY(near(outline[24], surfacePoint(screen, 1, 0)));
    QVERIFY(near(outline[36], surfacePoint(screen, 1, 1)));
    QVERIFY(near(outline[60], surfacePoint(screen, 0, 1)));
    QVERIFY(near(outline[71], surfacePoint(screen, 0, 1.0 / 12)));
    // Clockwise on screen (y down): positive signed area.
    double area = 0;
    for (int i = 0; i < 72; ++i) {
        const QPointF a = outline[i], b = outline[(i + 1) % 72];
        // Shoelace sum, twice the signed area. For the square (0,0), (1,0), (1,1), (0,1) it gives
        // 2; the reverse order would give -2. The modulo closes the outline from point 71 back to
        // 0.
        area += a.x() * b.y() - b.x() * a.y();
    }
    QVERIFY(area > 0);
}

// Points are set mostly a pixel or two on either side of an edge, so a small shift of the outline
// changes a result.
void EffectModelTest::containsInsideAndJustOutside_data() {
    QTest::addColumn<ScreenConfig>("screen");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("inside");

    const ScreenConfig plane = ScreenConfig::create(1);
    QTest::newRow("plane centre") << plane << QPointF(935, 510) << true;
    QTest::newRow("plane one px left of x") << plane << QPointF(409, 510) << false;
    QTest::newRow("plane just inside the left edge") << plane << QPointF(411, 510) << true;
    QTest::newRow("plane below") << plane << QPointF(935, 681) << false;

    ScreenConfig curve = plane;
    curve.shape = Shape::Curve;
    QTest::newRow("curve above the sagging top") << curve << QPointF(935, 340 + 47.6 - 1) << false;
    QTest::newRow("curve below the sagging top") << curve << QPointF(935, 340 + 47.6 + 1) << true;
    // The bottom edge sags to 727.6 in the middle, so a point at 726.6 is inside although the box
    // ends at 680.
    QTest::newRow("curve under the sagging bottom") << curve << QPointF(935, 680 + 47.6 - 1) << true;

    ScreenConfig fold = plane;
    fold.shape = Shape::Fold;
    fold.bend = 1;
    // u = 0.25 is a boundary sample: the top lies 0.225 h lower there.
    QTest::newRow("fold above the sloping top") << fold << QPointF(672.5, 416.5 - 1) << false;
    // x = 672.5 is 410 + 0.25 * 1050, and the edge there is at 340 + 0.225 * 340 = 416.5, half the
    // drop of the outer edge.
    QTest::newRow("fold below the sloping top") << fold << QPointF(672.5, 416.5 + 1) << true;

    ScreenConfig cylinder = plane;
    cylinder.shape = Shape::Cylinder;
    cylinder.bend = 0;
    QTest::newRow("cylinder outside the left edge") << cylinder << QPointF(409, 510) << false;
    QTest::newRow("cylinder inside the left edge") << cylinder << QPointF(411, 510) << true;
    // The left corner has shrunk to about y = 345.2, so a point at 342 is above it even though it
    // is within the box.
    QTest::newRow("cylinder above the shrunk corner") << cylinder << QPointF(411, 342) << false;

    const ScreenConfig circle = box(Shape::Circle, 0, 0, 400, 200);
    QTest::newRow("circle below its top") << circle << QPointF(200, 1) << true;
    QTest::newRow("circle above its top") << circle << QPointF(200, -1) << false;
    // The point is 99 away from the centre on both axes, about 140 in all, beyond the radius of
    // 100.
    QTest::newRow("circle box corner is outside") << circle << QPointF(101, 1) << false;

    ScreenConfig freeForm = plane;
    freeForm.shape = Shape::Free;
    freeForm.corners[0] = {0.1, 0};  // top-left pulled 105 px right
    // The left edge now runs from (515, 340) to (410, 680) and passes x = 514.4 at y = 342,
    // between the two points tested.
    QTest::newRow("free: left of the pulled corner") << freeForm << QPointF(505, 342) << false;
    QTest::newRow("free: right of the pulled corner") << freeForm << QPointF(525, 342) << true;

    // Turned about (50, 25), the box covers x 25 to 75 and y -25 to 75. The first point lies below
    // the unturned box and the second lies within it, so ignoring the rotation would fail both
    // rows.
    const ScreenConfig rotated = box(Shape::Plane, 0, 0, 100, 50, 0.4, 90);
    QTest::newRow("rotated: inside the turned box") << rotated << QPointF(50, 70) << true;
    QTest::newRow("rotated: outside the turned box") << rotated << QPointF(10, 25) << false;
}

void EffectModelTest::containsInsideAndJustOutside() {
    QFETCH(ScreenConfig, screen);
    QFETCH(QPointF, point);
    QFETCH(bool, inside);
    // The hit test works on the sampled outline, not on the exact surface, so it is only as fine
    // as the 72 points.
    QCOMPARE(contains(boundary(screen), point), inside);
}

void EffectModelTest::localDeltaUndoesRotationAndScale() {
    ScreenConfig s = ScreenConfig::create(1);
    FaceOffset d = localDelta(s, 105, -34);
    // 105 / 1050 is 0.1 and -34 / 340 is -0.1.
    QCOMPARE(d.du, 0.1);
    QCOMPARE(d.dv, -0.1);

    s.rotation = 90;
    d = localDelta(s, 50, 0);
    // Rotation leaves a rounding remainder in du, and QCOMPARE's relative tolerance is of no use
    // against zero, so an absolute bound is used.
    QVERIFY(std::abs(d.du) < 1e-12);
    QVERIFY(d.dv < 0);
    // With the screen turned by 90 degrees, its own upward direction points right on screen. A
    // move of 50 to the right is therefore -50 along the height of 340.
    QCOMPARE(d.dv, -50 / 340.0);

    // A circle uses the disc's size for both directions.
    ScreenConfig circle = box(Shape::Circle, 0, 0, 400, 200);
    // 20 / 200 on both axes; dividing by the width of 400 would give 0.05 for du.
    d = localDelta(circle, 20, 20);
    QCOMPARE(d.du, 0.1);
    QCOMPARE(d.dv, 0.1);

    // The drag applied to a corner lands the corner under the pointer.
    ScreenConfig turned = box(Shape::Plane, 100, 100, 300, 200, 0.4, 30);
    const QPointF before = surfacePoint(turned, 1, 1);
    const FaceOffset drag = localDelta(turned, 12, -7);
    // At u = v = 1 this corner's offset has full weight, so the point moves by the whole drag. The
    // 30 degree turn makes localDelta and surfacePoint prove each other's inverse.
    turned.corners[2] = drag;
    QVERIFY(near(surfacePoint(turned, 1, 1), before + QPointF(12, -7), 1e-9));
}

// A size of zero would make the quotient infinite or NaN, so the answer has to be a zero offset,
// which leaves the screen as it was.
void EffectModelTest::localDeltaOfDegenerateScreenIsNoMovement() {
    ScreenConfig s = ScreenConfig::create(1);
    s.width = 0;
    QCOMPARE(localDelta(s, 10, 10), FaceOffset{});
    s.width = 100;
    s.height = 0;
    QCOMPARE(localDelta(s, 10, 10), FaceOffset{});
    s.shape = Shape::Circle;  // min(width, height) = 0
    // Negative zero compares equal to zero, yet dividing by it gives an infinity of the opposite
    // sign.
    s.height = -0.0;
    QCOMPARE(localDelta(s, 10, 10), FaceOffset{});
    s = ScreenConfig::create(1);
    s.width = 1e-320;  // denormal: the quotient would overflow
    // 1e10 / 1e-320 would be 1e330, beyond the largest double of about 1.8e308, so testing the
    // size against zero is not enough.
    QCOMPARE(localDelta(s, 1e10, 0), FaceOffset{});
}

// Each node has exactly one accepted spelling. If "04,2" were accepted beside "4,2", two different
// keys could name the same node.
void EffectModelTest::meshKeysOnlyInCanonicalForm_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ix");  // -1: refused
    QTest::addColumn<int>("iy");
    QTest::newRow("4,2") << "4,2" << 4 << 2;
    QTest::newRow("0,0") << "0,0" << 0 << 0;
    QTest::newRow("200,13") << "200,13" << 200 << 13;
    QTest::newRow("leading zero") << "04,2" << -1 << -1;
    QTest::newRow("leading zero row") << "4,02" << -1 << -1;
    QTest::newRow("semicolon") << "4;2" << -1 << -1;
    QTest::newRow("blank") << "4, 2" << -1 << -1;
    QTest::newRow("sign") << "+4,2" << -1 << -1;
    QTest::newRow("minus zero") << "-0,2" << -1 << -1;
    QTest::newRow("three parts") << "1,2,3" << -1 << -1;
    QTest::newRow("empty part") << ",2" << -1 << -1;
    QTest::newRow("fraction") << "1.0,2" << -1 << -1;
    // Unicode counts this character as a digit, so a parser relying on the general digit test
    // would let it through.
    QTest::newRow("full-width digit") << QStringLiteral("４,2") << -1 << -1;
    // Above 2147483647, the largest 32-bit int, so it must be refused and not wrapped round.
    QTest::newRow("huge") << "99999999999,1" << -1 << -1;
}

void EffectModelTest::meshKeysOnlyInCanonicalForm() {
    QFETCH(QString, text);
    QFETCH(int, ix);
    QFETCH(int, iy);
    const auto node = parseMeshKey(text);
    if (ix < 0) {
        QVERIFY(!node);
        // A refused key has no node to read, so the row ends here.
        return;
    }
    QVERIFY(node);
    QCOMPARE(node->ix, ix);
    QCOMPARE(node->iy, iy);
    // Writing the node back must give the very text that was read.
    QCOMPARE(meshKeyText(*node), text);
}

void EffectModelTest::colorFromHex() {
    // Qualified with the namespace, because inside this method the plain name finds the test
    // method itself. The result has alpha ff added in front of the six digits.
    QCOMPARE(effect::colorFromHex(u"#253248"), std::optional<Argb>(0xff253248));
    // Upper and lower case digits may be mixed.
    QCOMPARE(effect::colorFromHex(u"#FF3b3B"), std::optional<Argb>(0xffff3b3b));
    QVERIFY(!effect::colorFromHex(u"253248"));
    QVERIFY(!effect::colorFromHex(u"#2532"));
    QVERIFY(!effect::colorFromHex(u"#25324g"));
}

void EffectModelTest::copiesAreNewObjectsWithEqualValues() {
    Scene scene;
    scene.screens[0].mesh.insert({1, 1}, {0.2, 0.1});
    scene.annotations.append({QPointF(1, 2), QPointF(3, 4), QStringLiteral("尺寸标注"), 0xffff5f5f, 24});

    // copy() gives the scene and the screen in it new identities, while equality looks at the
    // values alone, so the two still compare equal.
    const Scene snapshot = scene.copy();
    QCOMPARE(snapshot, scene);
    QVERIFY(snapshot.identity.value() != scene.identity.value());
    QVERIFY(snapshot.screens[0].identity.value() != scene.screens[0].identity.value());

    // Editing the live scene leaves the snapshot as it was (the shared mesh detaches).
    scene.screens[0].mesh[{1, 1}] = {0.5, 0.5};
    scene.screens[0].corners[1] = {0.3, 0};
    QCOMPARE(snapshot.screens[0].mesh.value({1, 1}), (FaceOffset{0.2, 0.1}));
    QCOMPARE(snapshot.screens[0].corners[1], FaceOffset{});
    QVERIFY(!(snapshot == scene));

    // A plain C++ copy is the same object passed around.
    const Scene same = scene;
    // Plain copies keep the identity, so a screen can be found again in a scene that was passed by
    // value; the snapshot's screen cannot.
    QCOMPARE(same.identity.value(), scene.identity.value());
    Scene live = scene;
    QVERIFY(live.screenByIdentity(scene.screens[0].identity.value()));
    QVERIFY(!live.screenByIdentity(snapshot.screens[0].identity.value()));

    const ScreenConfig duplicate = scene.screens[0].copy();
    QVERIFY(duplicate.identity.value() != scene.screens[0].identity.value());
    QCOMPARE(duplicate, scene.screens[0]);

    const ScreenConfig second = ScreenConfig::create(2);
    QCOMPARE(second.name, QStringLiteral("屏体 2"));
    // The second screen is placed 50 px right and 35 px down from the first, at (410, 340), so it
    // does not hide it exactly.
    QCOMPARE(second.x, 460.0);
    QCOMPARE(second.y, 375.0);
    QCOMPARE(second.text, QStringLiteral("欢迎光临"));
}

// Flatness depends on what is set, not on whether the surface happens to look even. A free shape
// with no offsets still counts as flat.
void EffectModelTest::flatOnlyWithoutAnyDeformation() {
    ScreenConfig s = ScreenConfig::create(1);
    QVERIFY(isFlat(s));
    s.shape = Shape::Free;
    QVERIFY(isFlat(s));
    // A thousandth of the width, about one pixel, is already a deformation; there is no threshold.
    s.corners[3] = {0.001, 0};
    QVERIFY(!isFlat(s));
    s.corners[3] = {};
    s.mesh.insert({0, 0}, {0, 0});  // an entry, even a zero one
    QVERIFY(!isFlat(s));
    s.mesh.clear();
    s.shape = Shape::Curve;
    // A curve is not flat even with its bend at zero, so the shape alone decides here.
    s.bend = 0;
    QVERIFY(!isFlat(s));
}
