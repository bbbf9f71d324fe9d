#include "app/effect/model.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace effect {

namespace {

template <typename E, std::size_t N>
std::optional<E> lookUp(const std::array<std::pair<E, const char *>, N> &table, QStringView text) {
    for (const auto &[value, key] : table) {
        if (text == QLatin1StringView(key)) return value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
QString keyFrom(const std::array<std::pair<E, const char *>, N> &table, E value) {
    for (const auto &[v, key] : table) {
        if (v == value) return QString::fromLatin1(key);
    }
    return {};
}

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

std::atomic<quint64> g_nextIdentity{1};

// Canonical non-negative decimal: "0" or a non-zero digit followed by digits.
std::optional<int> canonicalIndex(QStringView text) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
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
    s.x = 410 + 50.0 * (double(id) - 1);
    s.y = 340 + 35.0 * (double(id) - 1);
    return s;
}

ScreenConfig ScreenConfig::copy() const {
    ScreenConfig c = *this;
    c.identity = ObjectIdentity();
    return c;
}

Scene::Scene() { screens.append(ScreenConfig::create(1)); }

Scene Scene::copy() const {
    Scene c = *this;
    c.identity = ObjectIdentity();
    for (auto &screen : c.screens)
        screen.identity = ObjectIdentity();
    return c;
}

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

QPointF surfacePoint(const ScreenConfig &screen, double u, double v) {
    constexpr double pi = std::numbers::pi;
    double X = u;
    double Y = v;
    switch (screen.shape) {
    case Shape::Curve: {
        const double t = 2 * u - 1;
        Y = v + screen.bend * (1 - t * t) * 0.35;
        break;
    }
    case Shape::Fold: Y = v + std::abs(2 * u - 1) * screen.bend * 0.45; break;
    case Shape::Cylinder: {
        const double k = screen.bend * 0.65 + 0.25;
        const double d = (u - 0.5) * pi * k;
        X = std::sin(d) / std::sin(k * pi / 2) / 2 + 0.5;
        Y = (v - 0.5) * (std::cos(d) * 0.4 + 0.6) + 0.5;
        break;
    }
    case Shape::Circle: {
        const double a = 2 * u - 1;
        const double b = 2 * v - 1;
        // Outside the unit square the radicand goes negative; such points are
        // only asked for by callers probing beyond the face.
        X = (a * std::sqrt(std::max(0.0, 1 - b * b / 2)) + 1) / 2;
        Y = (b * std::sqrt(std::max(0.0, 1 - a * a / 2)) + 1) / 2;
        break;
    }
    case Shape::Plane:
    case Shape::Free: break;
    }

    const auto &c = screen.corners;
    const double w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = u * v, w3 = (1 - u) * v;
    X += c[0].du * w0 + c[1].du * w1 + c[2].du * w2 + c[3].du * w3;
    Y += c[0].dv * w0 + c[1].dv * w1 + c[2].dv * w2 + c[3].dv * w3;

    if (!screen.mesh.isEmpty() && screen.cols > 0 && screen.rows > 0) {
        const double fu0 = u * screen.cols;
        const double fv0 = v * screen.rows;
        if (std::isfinite(fu0) && std::isfinite(fv0)) {
            // Clamp before converting, so that far-off probes stay defined.
            const int cell = int(std::min(std::floor(std::clamp(fu0, -1e9, 1e9)), double(screen.cols - 1)));
            const int row = int(std::min(std::floor(std::clamp(fv0, -1e9, 1e9)), double(screen.rows - 1)));
            const double fu = fu0 - cell;
            const double fv = fv0 - row;
            const std::array<std::pair<MeshNode, double>, 4> nodes{{
                {{cell, row}, (1 - fu) * (1 - fv)},
                {{cell + 1, row}, fu * (1 - fv)},
                {{cell + 1, row + 1}, fu * fv},
                {{cell, row + 1}, (1 - fu) * fv},
            }};
            for (const auto &[node, weight] : nodes) {
                const auto it = screen.mesh.constFind(node);
                if (it != screen.mesh.constEnd()) {
                    X += it->du * weight;
                    Y += it->dv * weight;
                }
            }
        }
    }

    double W = screen.width;
    double H = screen.height;
    if (screen.shape == Shape::Circle) W = H = std::min(screen.width, screen.height);
    const double px = (X - 0.5) * W;
    const double py = (Y - 0.5) * H;
    const double theta = screen.rotation * pi / 180;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    return {screen.x + screen.width / 2 + px * cs - py * sn, screen.y + screen.height / 2 + px * sn + py * cs};
}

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
    if (!std::isfinite(du) || !std::isfinite(dv)) return {};
    return {du, dv};
}

bool contains(const QPolygonF &points, QPointF p) {
    bool inside = false;
    const auto n = points.size();
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF &pi = points[i];
        const QPointF &pj = points[j];
        if ((pi.y() > p.y()) != (pj.y() > p.y()) &&
            p.x() < (pj.x() - pi.x()) * (p.y() - pi.y()) / (pj.y() - pi.y()) + pi.x())
            inside = !inside;
    }
    return inside;
}

bool isFlat(const ScreenConfig &screen) {
    if (screen.shape != Shape::Plane && screen.shape != Shape::Free) return false;
    for (const auto &corner : screen.corners) {
        if (!corner.isZero()) return false;
    }
    return screen.mesh.isEmpty();
}

QPointF meshUv(const ScreenConfig &screen, MeshNode node) {
    return {double(node.ix) / screen.cols, double(node.iy) / screen.rows};
}

}  // namespace effect
