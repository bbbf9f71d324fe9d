#pragma once

// The video tool's scene: a canvas with a background, up to eight LED screens
// and free dimension arrows, plus the pure geometry of a screen's warped face.
// Plain values: the editor edits them in place and keeps copies for undo, so
// the large members (text, lists, the mesh) are implicitly shared and only
// detach when a copy is edited.
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QStringView>

#include <array>
#include <compare>
#include <optional>

namespace effect {

// 0xAARRGGBB, as in project files.
using Argb = quint32;

inline constexpr int kMaxScreens = 8;
inline constexpr int kMinGrid = 1;
inline constexpr int kMaxGrid = 200;
inline constexpr double kMinCanvasWidth = 320;
inline constexpr double kMaxCanvasWidth = 3840;
inline constexpr double kMinCanvasHeight = 240;
inline constexpr double kMaxCanvasHeight = 3840;
inline constexpr int kBoundaryPoints = 72;

enum class Shape { Plane, Circle, Curve, Fold, Cylinder, Free };
enum class ContentKind { Text, Image, Video, Bars };
enum class Fit { Cover, Contain, Stretch };
enum class TextAlign { Left, Center, Right, Justify };
enum class TextVerticalAlign { Top, Middle, Bottom };
enum class TextScroll { Fixed, Forward, Backward };

// The file and model words of each vocabulary ("plane", "cover", ...).
QString keyOf(Shape value);
QString keyOf(ContentKind value);
QString keyOf(Fit value);
QString keyOf(TextAlign value);
QString keyOf(TextVerticalAlign value);
QString keyOf(TextScroll value);

// Exactly the words above, nothing else (no case folding, no blanks).
template <typename E>
std::optional<E> parseKey(QStringView text);
template <>
std::optional<Shape> parseKey<Shape>(QStringView text);
template <>
std::optional<ContentKind> parseKey<ContentKind>(QStringView text);
template <>
std::optional<Fit> parseKey<Fit>(QStringView text);
template <>
std::optional<TextAlign> parseKey<TextAlign>(QStringView text);
template <>
std::optional<TextVerticalAlign> parseKey<TextVerticalAlign>(QStringView text);
template <>
std::optional<TextScroll> parseKey<TextScroll>(QStringView text);

struct ShapeLabel {
    Shape shape;
    QString key;
    QString label;
};
// The six shapes in menu order with the labels the property panel shows.
const QList<ShapeLabel> &shapeLabels();

// "#rrggbb" to the opaque colour; anything else gives nothing.
std::optional<Argb> colorFromHex(QStringView text);

// Which object a value stands for, for the editor's "is it still the same
// screen / scene" tests. C++ copies and moves keep it (the same object passed
// around); copy() makes a new object with a fresh identity. Identity never
// takes part in value equality.
class ObjectIdentity {
public:
    ObjectIdentity();
    quint64 value() const { return m_value; }
    friend bool operator==(const ObjectIdentity &, const ObjectIdentity &) { return true; }

private:
    quint64 m_value;
};

// An offset [du, dv] in face units (corners and mesh nodes).
struct FaceOffset {
    double du = 0;
    double dv = 0;
    bool isZero() const { return du == 0 && dv == 0; }
    friend bool operator==(const FaceOffset &, const FaceOffset &) = default;
};

// A node of the mesh grid: column ix in 0..cols, row iy in 0..rows.
struct MeshNode {
    int ix = 0;
    int iy = 0;
    friend auto operator<=>(const MeshNode &, const MeshNode &) = default;
};

// "ix,iy" in plain decimal.
QString meshKeyText(MeshNode node);
// Only the canonical text meshKeyText writes: digits without sign, blanks or
// leading zeros, one ",". "04,2" or "4;2" give nothing.
std::optional<MeshNode> parseMeshKey(QStringView text);

using Mesh = QMap<MeshNode, FaceOffset>;

// Corner order everywhere: top-left, top-right, bottom-right, bottom-left.
using Corners = std::array<FaceOffset, 4>;

struct ScreenConfig {
    // The defaults of create(1).
    ScreenConfig();
    // A new screen with every default for that id (name "屏体 <id>", placed
    // 50 px right and 35 px lower per id).
    static ScreenConfig create(int id);
    // A new object with the same values (the shared members detach on edit).
    ScreenConfig copy() const;

    ObjectIdentity identity;

    int id = 1;
    QString name;
    double x = 410;
    double y = 340;
    double width = 1050;
    double height = 340;
    double rotation = 0;  // degrees, clockwise, about the box centre
    Shape shape = Shape::Plane;
    double bend = 0.4;
    int cols = 4;
    int rows = 2;
    Corners corners{};
    Mesh mesh;
    ContentKind content = ContentKind::Text;
    std::optional<int> resource;  // media id, for image and video content
    QString text;
    Argb textColor = 0xffff3b3b;
    double fontSizePercent = 28;
    TextAlign textAlign = TextAlign::Center;
    TextVerticalAlign textVerticalAlign = TextVerticalAlign::Middle;
    TextScroll textScroll = TextScroll::Fixed;
    double textAngle = 0;
    bool textFollowShape = true;
    Argb textBackground = 0xff050505;
    double textSpeed = 60;
    Fit fit = Fit::Cover;
    double contentZoom = 1;
    double opacity = 1;
    double brightness = 1;
    double border = 12;
    Argb borderColor = 0xff141a24;
    bool shadow = true;
    bool dimensions = false;
    double physicalWidth = 3000;
    double physicalHeight = 1000;
    Argb annotationColor = 0xffff5f5f;
    double annotationSize = 24;

    friend bool operator==(const ScreenConfig &, const ScreenConfig &) = default;
};

struct SceneAnnotation {
    QPointF start;
    QPointF end;
    QString label;
    Argb color = 0xffff5f5f;
    double size = 24;

    SceneAnnotation copy() const { return *this; }
    // Exact, unlike QPointF's fuzzy comparison.
    friend bool operator==(const SceneAnnotation &a, const SceneAnnotation &b) {
        return a.start.x() == b.start.x() && a.start.y() == b.start.y() && a.end.x() == b.end.x() &&
               a.end.y() == b.end.y() && a.label == b.label && a.color == b.color && a.size == b.size;
    }
};

struct Scene {
    // The default scene: 1920 x 1080, one screen create(1).
    Scene();
    // A new scene object; every screen is copied with ScreenConfig::copy().
    Scene copy() const;

    ObjectIdentity identity;

    double width = 1920;
    double height = 1080;
    std::optional<int> background;  // media id of the background picture
    Argb backgroundColor = 0xff253248;
    Fit backgroundFit = Fit::Cover;
    double backgroundZoom = 1;
    double backgroundBrightness = 1;
    QList<ScreenConfig> screens;  // drawing order, first drawn first
    QList<SceneAnnotation> annotations;

    // The first screen with that id, or null.
    ScreenConfig *screenById(int id);
    const ScreenConfig *screenById(int id) const;
    // The screen that is this very object (see ObjectIdentity), or null.
    ScreenConfig *screenByIdentity(quint64 identity);
    const ScreenConfig *screenByIdentity(quint64 identity) const;

    friend bool operator==(const Scene &, const Scene &) = default;
};

// An editing handle: a corner (0..3) or a mesh node, never both.
struct Handle {
    QPointF point;
    std::optional<int> corner;
    std::optional<MeshNode> node;
};

// The scene point of face point (u, v): shape warp, corner offsets, mesh
// offsets, then placement in the rotated box. u and v are not clamped.
QPointF surfacePoint(const ScreenConfig &screen, double u, double v);

// surfacePoint at the face points (k / nx, j / ny), row by row: j = 0..ny,
// and in each row k = 0..nx. The same points, with what depends on u or v
// alone worked out once per column or row.
QPolygonF surfaceGrid(const ScreenConfig &screen, int nx, int ny);
// The same into `points`, reusing its storage.
void surfaceGrid(const ScreenConfig &screen, int nx, int ny, QPolygonF &points);

// The outline as 72 scene points, clockwise from the top-left corner.
QPolygonF boundary(const ScreenConfig &screen);

// A drag of (dx, dy) scene px in face units of that screen. A screen of zero
// width or height (or whose result would not be finite) gives no movement.
FaceOffset localDelta(const ScreenConfig &screen, double dx, double dy);

// Even-odd test of p against the closed polygon.
bool contains(const QPolygonF &points, QPointF p);

// True when the face needs no warp: plane or free, all corner offsets exactly
// zero and an empty mesh.
bool isFlat(const ScreenConfig &screen);

// (ix / cols, iy / rows).
QPointF meshUv(const ScreenConfig &screen, MeshNode node);

}  // namespace effect
