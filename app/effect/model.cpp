/*
 * Provides the scene model's text keys, identities and screen lookups, and the geometry that maps
 * a face coordinate (u, v), 0 to 1 along each axis, to a scene point. A point passes through the
 * shape's warp, the corner offsets, the mesh offsets and the placement, in that order. Terms
 * depending on u alone or v alone are prepared separately and joined in combined(), so a lone
 * surfacePoint and a whole surfaceGrid follow one formula. localDelta runs the placement backwards
 * for a movement, and boundary walks the face's outline through surfacePoint.
 */
#include "app/effect/model.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

namespace effect {

namespace {

// The match is exact and case-sensitive: "Plane" finds nothing in kShapes.
template <typename E, std::size_t N>
std::optional<E> lookUp(const std::array<std::pair<E, const char *>, N> &table, QStringView text) {
    for (const auto &[value, key] : table) {
        if (text == QLatin1StringView(key)) return value;
    }
    return std::nullopt;
}

// A value without a row gives a null string, so a new enumerator needs its row in the table to be
// written as well as parsed.
template <typename E, std::size_t N>
QString keyFrom(const std::array<std::pair<E, const char *>, N> &table, E value) {
    for (const auto &[v, key] : table) {
        if (v == value) return QString::fromLatin1(key);
    }
    return {};
}

// The count in the type must equal the number of rows: a larger one compiles but leaves a zeroed
// row with a null key.
constexpr std::array<std::pair<Shape, const char *>, 6> kShapes{{
    {Shape::Plane, "plane"},
    {Shape::Circle, "circle"},
    {Shape::Curve, "curve"},
    {Shape::Fold, "fold"},
    {Shape::Cylinder, "cylinder"},
    {Shape::Free, "free"},
}};
constexpr std::array<std::pair<ContentKind, const char *>, 4> kContents{{
    {ContentKind::Text, "text"},
    {ContentKind::Image, "image"},
    {ContentKind::Video, "video"},
    {ContentKind::Bars, "bars"},
}};
constexpr std::array<std::pair<Fit, const char *>, 3> kFits{{
    {Fit::Cover, "cover"},
    {Fit::Contain, "contain"},
    {Fit::Stretch, "stretch"},
}};
constexpr std::array<std::pair<TextAlign, const char *>, 4> kAligns{{
    {TextAlign::Left, "left"},
    {TextAlign::Center, "center"},
    {TextAlign::Right, "right"},
    {TextAlign::Justify, "justify"},
}};
constexpr std::array<std::pair<TextVerticalAlign, const char *>, 3> kVerticalAligns{{
    {TextVerticalAlign::Top, "top"},
    {TextVerticalAlign::Middle, "middle"},
    {TextVerticalAlign::Bottom, "bottom"},
}};
constexpr std::array<std::pair<TextScroll, const char *>, 3> kScrolls{{
    {TextScroll::Fixed, "fixed"},
    {TextScroll::Forward, "forward"},
    {TextScroll::Backward, "backward"},
}};

// Starts at 1, so 0 is not handed out as an identity. Relaxed ordering is enough because the
// numbers need only be distinct; they order no other memory access.
std::atomic<quint64> g_nextIdentity{1};

// Canonical non-negative decimal: "0" or a non-zero digit followed by digits.
std::optional<int> canonicalIndex(QStringView text) {
    // Nine digits reach at most 999999999, so the sum below cannot overflow an int.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    // Refusing "01" leaves one spelling per index, so two different texts cannot name the same
    // mesh node.
    if (text.size() > 1 && text.front() == u'0') return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

QString keyOf(Shape value) { return keyFrom(kShapes, value); }
QString keyOf(ContentKind value) { return keyFrom(kContents, value); }
QString keyOf(Fit value) { return keyFrom(kFits, value); }
QString keyOf(TextAlign value) { return keyFrom(kAligns, value); }
QString keyOf(TextVerticalAlign value) { return keyFrom(kVerticalAligns, value); }
QString keyOf(TextScroll value) { return keyFrom(kScrolls, value); }

template <>
std::optional<Shape> parseKey<Shape>(QStringView text) {
    return lookUp(kShapes, text);
}
template <>
std::optional<ContentKind> parseKey<ContentKind>(QStringView text) {
    return lookUp(kContents, text);
}
template <>
std::optional<Fit> parseKey<Fit>(QStringView text) {
    return lookUp(kFits, text);
}
template <>
std::optional<TextAlign> parseKey<TextAlign>(QStringView text) {
    return lookUp(kAligns, text);
}
template <>
std::optional<TextVerticalAlign> parseKey<TextVerticalAlign>(QStringView text) {
    return lookUp(kVerticalAligns, text);
}
template <>
std::optional<TextScroll> parseKey<TextScroll>(QStringView text) {
    return lookUp(kScrolls, text);
}

// The keys repeat those of kShapes, and the two must stay equal. The list is built at the first
// call and shared by later ones.
const QList<ShapeLabel> &shapeLabels() {
    static const QList<ShapeLabel> labels{
        {Shape::Plane, QStringLiteral("plane"), QStringLiteral("平面")},
        {Shape::Circle, QStringLiteral("circle"), QStringLiteral("圆形")},
        {Shape::Curve, QStringLiteral("curve"), QStringLiteral("弧形")},
        {Shape::Fold, QStringLiteral("fold"), QStringLiteral("折角")},
        {Shape::Cylinder, QStringLiteral("cylinder"), QStringLiteral("圆柱")},
        {Shape::Free, QStringLiteral("free"), QStringLiteral("自由形状")},
    };
    return labels;
}

// Accepts exactly "#rrggbb" in either letter case and makes it opaque: "#ff8000" becomes
// 0xffff8000. Short forms and forms with alpha are refused by the length test.
std::optional<Argb> colorFromHex(QStringView text) {
    if (text.size() != 7 || text.front() != u'#') return std::nullopt;
    Argb rgb = 0;
    for (QChar c : text.mid(1)) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        rgb = (rgb << 4) | Argb(digit);
    }
    return 0xff000000u | rgb;
}

ObjectIdentity::ObjectIdentity() : m_value(g_nextIdentity.fetch_add(1, std::memory_order_relaxed)) {}

QString meshKeyText(MeshNode node) { return QString::number(node.ix) + u',' + QString::number(node.iy); }

// Reads back what meshKeyText writes for indices from 0 to 999999999: "3,12" gives {3, 12}. A
// second comma stays in the right-hand part and fails there as a non-digit, a missing number fails
// as empty text, and a negative index fails at its sign.
std::optional<MeshNode> parseMeshKey(QStringView text) {
    const auto comma = text.indexOf(u',');
    if (comma < 0) return std::nullopt;
    const auto ix = canonicalIndex(text.left(comma));
    const auto iy = canonicalIndex(text.mid(comma + 1));
    if (!ix || !iy) return std::nullopt;
    return MeshNode{*ix, *iy};
}

ScreenConfig::ScreenConfig() : name(QStringLiteral("屏体 1")), text(QStringLiteral("欢迎光临")) {}

ScreenConfig ScreenConfig::create(int id) {
    ScreenConfig s;
    s.id = id;
    s.name = QStringLiteral("屏体 ") + QString::number(id);
    // Each further id shifts the screen by (50, 35), so new ones do not cover each other exactly:
    // id 1 lands at (410, 340), id 3 at (510, 410). The conversion to double comes before the
    // subtraction, which thus cannot overflow.
    s.x = 410 + 50.0 * (double(id) - 1);
    s.y = 340 + 35.0 * (double(id) - 1);
    return s;
}

// The numeric id is kept and only the identity is new. If original and copy end up in one scene,
// screenById finds just the first of them until one gets another id.
ScreenConfig ScreenConfig::copy() const {
    ScreenConfig c = *this;
    c.identity = ObjectIdentity();
    return c;
}

Scene::Scene() { screens.append(ScreenConfig::create(1)); }

Scene Scene::copy() const {
    Scene c = *this;
    c.identity = ObjectIdentity();
    // The screens need fresh identities too; otherwise screenByIdentity would accept an identity
    // from the original scene and return the copy's screen.
    for (auto &screen : c.screens)
        screen.identity = ObjectIdentity();
    return c;
}

// Returns the first match, or null. The pointer leads into the screens list, so do not keep it
// across adding or removing screens.
ScreenConfig *Scene::screenById(int id) {
    for (auto &s : screens) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

const ScreenConfig *Scene::screenById(int id) const {
    for (const auto &s : screens) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

ScreenConfig *Scene::screenByIdentity(quint64 identityValue) {
    for (auto &s : screens) {
        if (s.identity.value() == identityValue) return &s;
    }
    return nullptr;
}

const ScreenConfig *Scene::screenByIdentity(quint64 identityValue) const {
    for (const auto &s : screens) {
        if (s.identity.value() == identityValue) return &s;
    }
    return nullptr;
}

namespace {

// surfacePoint's terms that depend on u alone (a column of face points) and
// on v alone (a row), so that a grid of points works each out once; every
// point is then combined from them in exactly the order of a lone point.
// Where a face coordinate falls in the mesh: the cell index along its axis
// and the position inside that cell.
struct MeshPlace {
    int index = 0;
    double f = 0;
    // Stays false for a screen without a mesh as well as for a non-finite coordinate; either way
    // combined() skips the mesh step.
    bool finite = false;
};

struct ColumnTerms {
    double u = 0;
    double x = 0;  // cylinder: the warped X; circle: 2u − 1
    double y = 0;  // curve and fold: the lowering; cylinder: the height factor; circle: its root
    MeshPlace mesh;
};

struct RowTerms {
    double v = 0;
    double b = 0;     // circle: 2v − 1
    double root = 0;  // circle: √(1 − b² / 2)
    MeshPlace mesh;
};

// std::floor, without its library call for the face's own points: below
// 2^53 a non-negative double truncates to its floor.
double floorOf(double x) { return x >= 0 && x < 0x1p53 ? double(qint64(x)) : std::floor(x); }

bool hasMesh(const ScreenConfig &screen) { return !screen.mesh.isEmpty() && screen.cols > 0 && screen.rows > 0; }

// Coordinate t of `count` mesh cells.
MeshPlace meshPlace(const ScreenConfig &screen, double t, int count) {
    MeshPlace p;
    if (!hasMesh(screen)) return p;
    const double f0 = t * count;
    p.finite = std::isfinite(f0);
    if (!p.finite) return p;
    // Clamp before converting, so that far-off probes stay defined.
    p.index = int(std::min(floorOf(std::clamp(f0, -1e9, 1e9)), double(count - 1)));
    // With 4 cells, t = 0.6 gives f0 = 2.4, so index 2 and f = 0.4. At t = 1, f0 = 4 is held in
    // the last cell, index 3 with f = 1, so the far edge rests on the last nodes. Past that edge f
    // grows beyond 1 and the last cell is extrapolated.
    p.f = f0 - p.index;
    return p;
}

ColumnTerms columnTerms(const ScreenConfig &screen, double u) {
    constexpr double pi = std::numbers::pi;
    ColumnTerms t;
    t.u = u;
    switch (screen.shape) {
    // A parabola that is zero at both side edges and greatest in the middle: with bend 1, u = 0.5
    // is lowered by 0.35.
    case Shape::Curve: {
        const double a = 2 * u - 1;
        t.y = screen.bend * (1 - a * a) * 0.35;
        break;
    }
    // Two straight halves meeting at u = 0.5, where the lowering is zero; it grows to bend * 0.45
    // at both side edges.
    case Shape::Fold: t.y = std::abs(2 * u - 1) * screen.bend * 0.45; break;
    case Shape::Cylinder: {
        // For bend from 0 to 1, k runs from 0.25 to 0.9, which keeps the sine in the divisor below
        // away from zero. Dividing by it pins the side edges: u = 0 gives x = 0 and u = 1 gives x
        // = 1 at any such bend.
        const double k = screen.bend * 0.65 + 0.25;
        const double d = (u - 0.5) * pi * k;
        t.x = std::sin(d) / std::sin(k * pi / 2) / 2 + 0.5;
        // The height factor is 1 at the centre and shrinks towards the sides, to about 0.66 at the
        // edges for bend 1.
        t.y = std::cos(d) * 0.4 + 0.6;
        break;
    }
    case Shape::Circle:
        t.x = 2 * u - 1;
        // Outside the unit square the radicand goes negative; such points are
        // only asked for by callers probing beyond the face.
        t.y = std::sqrt(std::max(0.0, 1 - t.x * t.x / 2));
        break;
    case Shape::Plane:
    case Shape::Free: break;
    }
    t.mesh = meshPlace(screen, u, screen.cols);
    return t;
}

RowTerms rowTerms(const ScreenConfig &screen, double v) {
    RowTerms t;
    t.v = v;
    if (screen.shape == Shape::Circle) {
        t.b = 2 * v - 1;
        t.root = std::sqrt(std::max(0.0, 1 - t.b * t.b / 2));
    }
    t.mesh = meshPlace(screen, v, screen.rows);
    return t;
}

// The pointer leads into the screen's mesh and is good only while that mesh is unchanged.
const FaceOffset *meshOffset(const ScreenConfig &screen, MeshNode node) {
    const auto it = screen.mesh.constFind(node);
    return it != screen.mesh.constEnd() ? &*it : nullptr;
}

// W, H and the rotation of the placement.
struct Placement {
    double W = 0;
    double H = 0;
    double cs = 1;
    double sn = 0;
};

Placement placementOf(const ScreenConfig &screen) {
    Placement p;
    p.W = screen.width;
    p.H = screen.height;
    // A circle takes the shorter side for both axes, so it stays round in an oblong box.
    // localDelta repeats this rule, and the two must agree.
    if (screen.shape == Shape::Circle) p.W = p.H = std::min(screen.width, screen.height);
    const double theta = screen.rotation * std::numbers::pi / 180;
    p.cs = std::cos(theta);
    p.sn = std::sin(theta);
    return p;
}

// The four steps of surfacePoint; `find` gives a mesh node's offset, or
// null for a node without one.
template <typename Find>
QPointF combined(const ScreenConfig &screen, const Placement &placement, const ColumnTerms &c, const RowTerms &r,
                 const Find &find) {
    const double u = c.u;
    const double v = r.v;
    double X = u;
    double Y = v;
    switch (screen.shape) {
    case Shape::Curve:
    case Shape::Fold: Y = v + c.y; break;
    case Shape::Cylinder:
        X = c.x;
        Y = (v - 0.5) * c.y + 0.5;
        break;
    case Shape::Circle:
        // Each axis is shrunk by the root of the other one, which bends the square into a disc.
        // The corner u = v = 1 has both terms 1 and both roots √0.5, so it lands about 0.707 along
        // each axis, just on the circle.
        X = (c.x * r.root + 1) / 2;
        Y = (r.b * c.y + 1) / 2;
        break;
    case Shape::Plane:
    case Shape::Free: break;
    }

    const auto &k = screen.corners;
    // The weights come from the unwarped u and v and add up to 1. At a corner one weight is 1 and
    // the others are 0, so its offset moves that corner in full whatever the shape; the face's
    // centre takes a quarter of each. The corners run from (0, 0) over (1, 0) and (1, 1) to (0,
    // 1).
    const double w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = u * v, w3 = (1 - u) * v;
    X += k[0].du * w0 + k[1].du * w1 + k[2].du * w2 + k[3].du * w3;
    Y += k[0].dv * w0 + k[1].dv * w1 + k[2].dv * w2 + k[3].dv * w3;

    if (c.mesh.finite && r.mesh.finite) {
        const int cell = c.mesh.index;
        const int row = r.mesh.index;
        const double fu = c.mesh.f;
        const double fv = r.mesh.f;
        // The same blend within one cell: at fu = 0.25, fv = 0.5 the node {cell + 1, row} weighs
        // 0.125. On an edge shared by two cells the nodes off that edge weigh 0, so neighbouring
        // cells agree there and the surface has no gap. Nodes without an offset count as zero.
        const std::array<std::pair<MeshNode, double>, 4> nodes{{
            {{cell, row}, (1 - fu) * (1 - fv)},
            {{cell + 1, row}, fu * (1 - fv)},
            {{cell + 1, row + 1}, fu * fv},
            {{cell, row + 1}, (1 - fu) * fv},
        }};
        for (const auto &[node, weight] : nodes) {
            if (const FaceOffset *offset = find(node)) {
                X += offset->du * weight;
                Y += offset->dv * weight;
            }
        }
    }

    const double px = (X - 0.5) * placement.W;
    const double py = (Y - 0.5) * placement.H;
    // The rotation turns about the centre of the full width × height box, also for a circle: in a
    // 300 × 200 box, a circle 200 across is centred at (x + 150, y + 100).
    return {screen.x + screen.width / 2 + px * placement.cs - py * placement.sn,
            screen.y + screen.height / 2 + px * placement.sn + py * placement.cs};
}

}  // namespace

QPointF surfacePoint(const ScreenConfig &screen, double u, double v) {
    return combined(screen, placementOf(screen), columnTerms(screen, u), rowTerms(screen, v),
                    [&screen](MeshNode node) { return meshOffset(screen, node); });
}

QPolygonF surfaceGrid(const ScreenConfig &screen, int nx, int ny) {
    QPolygonF points;
    surfaceGrid(screen, nx, ny, points);
    return points;
}

void surfaceGrid(const ScreenConfig &screen, int nx, int ny, QPolygonF &points) {
    points.clear();
    // The points are already cleared here, so a grid without cells yields an empty result and not
    // the previous one. It also keeps the divisions by nx and ny defined.
    if (nx <= 0 || ny <= 0) return;
    std::vector<ColumnTerms> columns;
    columns.reserve(static_cast<size_t>(nx + 1));
    for (int k = 0; k <= nx; ++k)
        columns.push_back(columnTerms(screen, double(k) / nx));
    // The mesh offsets as a table by node, null where the mesh has none.
    std::vector<const FaceOffset *> table;
    // There is one more node than cells along each axis.
    const int tableColumns = screen.cols + 1;
    const int tableRows = screen.rows + 1;
    // Bounding both counts by kMaxGrid bounds the table's size. A larger grid leaves the table
    // empty, and find() then looks every node up in the mesh.
    if (hasMesh(screen) && screen.cols <= kMaxGrid && screen.rows <= kMaxGrid) {
        table.assign(static_cast<size_t>(tableColumns * tableRows), nullptr);
        for (auto it = screen.mesh.constBegin(); it != screen.mesh.constEnd(); ++it) {
            const MeshNode n = it.key();
            if (n.ix >= 0 && n.ix < tableColumns && n.iy >= 0 && n.iy < tableRows)
                table[static_cast<size_t>(n.iy * tableColumns + n.ix)] = &*it;
        }
    }
    const auto find = [&](MeshNode node) {
        // A null found inside the table is the final answer, no offset. Only nodes outside the
        // table's range, or an unused table, go to the mesh itself.
        if (!table.empty() && node.ix >= 0 && node.ix < tableColumns && node.iy >= 0 && node.iy < tableRows)
            return table[static_cast<size_t>(node.iy * tableColumns + node.ix)];
        return meshOffset(screen, node);
    };
    const Placement placement = placementOf(screen);
    // Points are stored row by row: point k of row j sits at j * (nx + 1) + k, so nx = 2, ny = 1
    // gives six points, the first three with v = 0.
    points.resize((nx + 1) * (ny + 1));
    QPointF *out = points.data();
    for (int j = 0; j <= ny; ++j) {
        const RowTerms row = rowTerms(screen, double(j) / ny);
        for (const ColumnTerms &column : columns)
            *out++ = combined(screen, placement, column, row, find);
    }
}

// Runs along v = 0, then u = 1, back along v = 1 and up u = 0, leaving out at each turn the corner
// already added: 25 + 12 + 24 + 11 = 72 points. The first point is not repeated at the end;
// contains() joins last to first by itself.
QPolygonF boundary(const ScreenConfig &screen) {
    QPolygonF points;
    points.reserve(kBoundaryPoints);
    for (int i = 0; i <= 24; ++i)
        points.append(surfacePoint(screen, i / 24.0, 0));
    for (int i = 1; i <= 12; ++i)
        points.append(surfacePoint(screen, 1, i / 12.0));
    for (int i = 23; i >= 0; --i)
        points.append(surfacePoint(screen, i / 24.0, 1));
    for (int i = 11; i >= 1; --i)
        points.append(surfacePoint(screen, 0, i / 12.0));
    return points;
}

// Turns a movement in the scene into the face offset that causes it, by rotating back and dividing
// by the size. With W = 200, H = 100 and a rotation of 90 degrees, (0, 50) gives du = 0.25 and dv
// = 0. The shape's warp plays no part, as offsets are added after it.
FaceOffset localDelta(const ScreenConfig &screen, double dx, double dy) {
    double W = screen.width;
    double H = screen.height;
    if (screen.shape == Shape::Circle) W = H = std::min(screen.width, screen.height);
    if (W == 0 || H == 0) return {};
    const double theta = -screen.rotation * std::numbers::pi / 180;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const double du = (dx * cs - dy * sn) / W;
    const double dv = (dx * sn + dy * cs) / H;
    // A non-finite movement, or a quotient that overflows, becomes a zero offset instead of
    // entering the corners or mesh.
    if (!std::isfinite(du) || !std::isfinite(dv)) return {};
    return {du, dv};
}

// Counts the edges crossed to the right of p; an odd number means inside. The loop pairs each
// point with the one before it and the first with the last, which closes the polygon. An empty
// polygon contains nothing.
bool contains(const QPolygonF &points, QPointF p) {
    bool inside = false;
    const auto n = points.size();
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF &pi = points[i];
        const QPointF &pj = points[j];
        // Strict on one end only, so a vertex at p's height is not counted for both edges of a
        // passing outline. Horizontal edges fail the test, which keeps the divisor below from
        // being zero.
        if ((pi.y() > p.y()) != (pj.y() > p.y()) &&
            p.x() < (pj.x() - pi.x()) * (p.y() - pi.y()) / (pj.y() - pi.y()) + pi.x())
            inside = !inside;
    }
    return inside;
}

// True when the face is a plain rectangle apart from its placement; rotation and a leftover bend
// do not matter. A mesh that holds any entry counts as not flat, even if its offsets are all zero.
bool isFlat(const ScreenConfig &screen) {
    if (screen.shape != Shape::Plane && screen.shape != Shape::Free) return false;
    for (const auto &corner : screen.corners) {
        if (!corner.isZero()) return false;
    }
    return screen.mesh.isEmpty();
}

// The node's place before any deformation: {2, 1} in a grid of 4 × 2 cells gives (0.5, 0.5). Both
// cell counts must be non-zero.
QPointF meshUv(const ScreenConfig &screen, MeshNode node) {
    return {double(node.ix) / screen.cols, double(node.iy) / screen.rows};
}

}  // namespace effect
