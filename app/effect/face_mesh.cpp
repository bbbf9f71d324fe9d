#include "app/effect/face_mesh.h"

#include <QPolygonF>
#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace effect {

namespace {

constexpr double kMinDeterminant = 0.0001;
// Layer points further out drop their triangles: such a node is far off the
// canvas, and the fixed-point coordinates below would overflow.
constexpr double kMaxLayerCoordinate = 1e6;
constexpr int kNoNode = std::numeric_limits<int>::min();

// The painter's scan converter steps edges in 16.16 fixed point on 64 bits;
// its texture fetch steps sample points in 16.16 on 32 bits.
using Fixed = qint64;
constexpr Fixed kOne = Fixed(1) << 16;
constexpr Fixed kHalf = kOne / 2;
constexpr int kFixedScale = 1 << 16;
constexpr int kHalfPoint = 1 << 15;
// The fetch works through a run of pixels in pieces of this many, each
// starting from its own exact sample point.
constexpr int kFetchChunk = 2048;
// Columns one run of a row may blend at once, enough for halving the picture.
constexpr int kMaxColumns = 2 * kFetchChunk + 2;

std::atomic<FaceMeshPainter> g_painterForTesting{nullptr};

// The node buffers of the last mesh built on this thread, for the next one:
// a fine grid's are megabytes, and fresh pages cost more to touch than its
// points cost to compute. Bounded by the largest grid.
constexpr qsizetype kMaxSpareNodes = qsizetype(3 * kMaxGrid + 1) * (2 * kMaxGrid + 1);
thread_local QPolygonF t_spareNodes;
thread_local std::vector<std::array<int, 2>> t_spareFixedNodes;

// Down first, then across, with 8-bit weights.
inline uint bilinear(uint tl, uint tr, uint bl, uint br, uint distx, uint disty) {
#if defined(__SSE2__)
    // The same sums, both columns and all channels at once in 16-bit lanes:
    // t·(256 − dy) + b·dy stays below 2^16.
    const __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tl)), _mm_cvtsi32_si128(int(tr))), zero);
    __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bl)), _mm_cvtsi32_si128(int(br))),
                                       zero);
    top = _mm_mullo_epi16(top, _mm_set1_epi16(short(256 - disty)));
    bottom = _mm_mullo_epi16(bottom, _mm_set1_epi16(short(disty)));
    __m128i columns = _mm_srli_epi16(_mm_add_epi16(top, bottom), 8);    // left channels, then right ones
    columns = _mm_unpacklo_epi16(columns, _mm_srli_si128(columns, 8));  // left and right side by side
    const __m128i weights = _mm_set1_epi32(int((distx << 16) | (256 - distx)));
    __m128i result = _mm_srli_epi32(_mm_madd_epi16(columns, weights), 8);
    result = _mm_packs_epi32(result, result);
    return uint(_mm_cvtsi128_si32(_mm_packus_epi16(result, result)));
#else
    // Channel by channel (x·a + y·b) / 256, rounded down; a + b = 256.
    const auto blend256 = [](uint x, uint a, uint y, uint b) {
        uint t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
        t = (t >> 8) & 0xff00ff;
        x = (((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b) & 0xff00ff00;
        return x | t;
    };
    return blend256(blend256(tl, 256 - disty, bl, disty), 256 - distx, blend256(tr, 256 - disty, br, disty), distx);
#endif
}

// A texture brush repeats its picture.
inline int wrapped(int v, int size) {
    if (unsigned(v) < unsigned(size)) return v;
    v %= size;
    return v < 0 ? v + size : v;
}

// The padded face picture as the fetch reads it.
struct Texture {
    const uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;

    const uint *row(int y) const { return reinterpret_cast<const uint *>(bits + y * bytesPerLine); }
    // The four pixels around (x, y), the right and lower ones wrapping.
    uint sample(int x, int y, uint distx, uint disty) const {
        x = wrapped(x, width);
        y = wrapped(y, height);
        const int x2 = x + 1 == width ? 0 : x + 1;
        const uint *top = row(y);
        const uint *bottom = row(y + 1 == height ? 0 : y + 1);
        return bilinear(top[x], top[x2], bottom[x], bottom[x2], distx, disty);
    }
};

// A triangle's brush transform x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Brush {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The matrix the raster engine samples a brush through: the brush nudged by
// 1/65536 (so that its fixed-point stepping rounds the right way), then
// inverted, each step as QTransform computes it (including its treating
// entries within 1e-12 of the identity's as exact), but without its calls:
// a fine mesh needs one per triangle that covers a pixel.
struct Sampling {
    double m11 = 1, m12 = 0, m13 = 0, m21 = 0, m22 = 1, m23 = 0, m33 = 1, dx = 0, dy = 0;
    bool translateOnly = true;  // a whole-pixel offset, no filtering
};

inline bool fuzzyNull(double d) { return std::abs(d) <= 0.000000000001; }

// Rotation or shear: the product with the nudge, then adjoint / determinant,
// written out with the zeros and ones of an affine matrix kept in, so that
// every rounding is QTransform's.
Sampling generalSampling(const Brush &t) {
    constexpr double n = 1.0 / 65536;
    const double p11 = 1 * t.a + 0 * t.c, p12 = 1 * t.b + 0 * t.d;
    const double p21 = 0 * t.a + 1 * t.c, p22 = 0 * t.b + 1 * t.d;
    const double p31 = n * t.a + n * t.c + t.tx, p32 = n * t.b + n * t.d + t.ty;
    const double p13 = 0, p23 = 0, p33 = 1;
    Sampling s;
    const double det = p11 * (p33 * p22 - p32 * p23) - p21 * (p33 * p12 - p32 * p13) + p31 * (p23 * p12 - p22 * p13);
    if (fuzzyNull(det)) return s;
    std::array<double, 9> h = {p22 * p33 - p23 * p32, p13 * p32 - p12 * p33, p12 * p23 - p13 * p22,
                               p23 * p31 - p21 * p33, p11 * p33 - p13 * p31, p13 * p21 - p11 * p23,
                               p21 * p32 - p22 * p31, p12 * p31 - p11 * p32, p11 * p22 - p12 * p21};
    const double k = 1 / det;
    if (k != 1.) {
        for (double &v : h)
            v *= k;
    }
    s.translateOnly = false;
    s.m11 = h[0];
    s.m12 = h[1];
    s.m13 = h[2];
    s.m21 = h[3];
    s.m22 = h[4];
    s.m23 = h[5];
    s.dx = h[6];
    s.dy = h[7];
    s.m33 = h[8];
    return s;
}

Sampling samplingFor(const Brush &t) {
    constexpr double n = 1.0 / 65536;
    Sampling s;
    if (!fuzzyNull(t.b) || !fuzzyNull(t.c)) return generalSampling(t);
    if (!fuzzyNull(t.a - 1) || !fuzzyNull(t.d - 1)) {
        const double p31 = n * t.a + t.tx;
        const double p32 = n * t.d + t.ty;
        if (fuzzyNull(t.a) || fuzzyNull(t.d)) return s;  // not invertible: the identity
        s.translateOnly = false;
        s.m11 = 1. / t.a;
        s.m22 = 1. / t.d;
        s.dx = -p31 * s.m11;
        s.dy = -p32 * s.m22;
        return s;
    }
    if (!fuzzyNull(t.tx) || !fuzzyNull(t.ty)) {
        s.dx = -(n + t.tx);
        s.dy = -(n + t.ty);
        return s;
    }
    s.dx = s.dy = -n;  // the nudge alone
    return s;
}

// The texture point of each pixel and the sampling the painter picks for a
// triangle: a whole-pixel offset for a plain translation, else bilinear, in
// 16.16 fixed point where the numbers fit.
class TextureFetch {
public:
    TextureFetch(const Texture &texture, const Brush &brush) : m_texture(texture) {
        const Sampling inv = samplingFor(brush);
        m_m11 = inv.m11;
        m_m12 = inv.m12;
        m_m13 = inv.m13;
        m_m21 = inv.m21;
        m_m22 = inv.m22;
        m_m23 = inv.m23;
        m_m33 = inv.m33;
        m_dx = inv.dx;
        m_dy = inv.dy;
        m_translateOnly = inv.translateOnly;
        const double f1 = m_m11 * m_m11 + m_m21 * m_m21;
        const double f2 = m_m12 * m_m12 + m_m22 * m_m22;
        m_fixedPoint = f1 < 1e4 && f2 < 1e4 && f1 > (1.0 / 65536) && f2 > (1.0 / 65536) && std::abs(m_dx) < 1e4 &&
                       std::abs(m_dy) < 1e4;
        if (m_translateOnly) {
            m_xOffset = wrapped(-qRound(-m_dx) % m_texture.width, m_texture.width);
            m_yOffset = wrapped(-qRound(-m_dy) % m_texture.height, m_texture.height);
        }
    }

    // Pixels x .. x + length − 1 of row y.
    void fetch(uint *out, int x, int y, int length) const {
        if (m_translateOnly) {
            // The texture's row as it repeats: copied a piece at a time, not
            // wrapped pixel by pixel.
            const uint *src = m_texture.row((y + m_yOffset) % m_texture.height);
            int from = (m_xOffset + x) % m_texture.width;
            while (length > 0) {
                const int piece = std::min(length, m_texture.width - from);
                std::memcpy(out, src + from, size_t(piece) * sizeof(uint));
                out += piece;
                length -= piece;
                from = 0;
            }
            return;
        }
        for (int done = 0; done < length; done += kFetchChunk)
            fetchBilinear(out + done, x + done, y, std::min(kFetchChunk, length - done));
    }

private:
    bool fixedPointFits(double cx, double cy, int length) const {
        double fx = (m_m21 * cy + m_m11 * cx + m_dx) * kFixedScale;
        double fy = (m_m22 * cy + m_m12 * cx + m_dy) * kFixedScale;
        double low = std::min(fx, fy);
        double high = std::max(fx, fy);
        fx += std::trunc(m_m11 * kFixedScale) * length;
        fy += std::trunc(m_m12 * kFixedScale) * length;
        low = std::min(low, std::min(fx, fy));
        high = std::max(high, std::max(fx, fy));
        return low >= std::numeric_limits<int>::min() && high <= std::numeric_limits<int>::max();
    }

    void fetchBilinear(uint *out, int x, int y, int length) const {
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        if (m_fixedPoint && fixedPointFits(cx, cy, length)) {
            const int fdx = int(m_m11 * kFixedScale);
            const int fdy = int(m_m12 * kFixedScale);
            int fx = int((m_m21 * cy + m_m11 * cx + m_dx) * kFixedScale) - kHalfPoint;
            int fy = int((m_m22 * cy + m_m12 * cx + m_dy) * kFixedScale) - kHalfPoint;
            // The painter picks among several helpers here; on every path
            // they weigh the same pixels in the same order. A row that keeps
            // to one texture row needs its rows only once.
            if (fdy == 0)
                fetchRowScaled(out, length, fx, fy, fdx);
            else
                fetchStepped(out, length, fx, fy, fdx, fdy);
        } else {
            fetchFloat(out, length, cx, cy);
        }
    }

    // One texture row pair for the whole run: each column blended down once,
    // then neighbouring columns across, as the painter's scaling helper does
    // (the same sums as bilinear, channel pairs in 32-bit words).
    void fetchRowScaled(uint *out, int length, int fx, int fy, int fdx) const {
        const int y1 = wrapped(fy >> 16, m_texture.height);
        const uint *top = m_texture.row(y1);
        const uint *bottom = m_texture.row(y1 + 1 == m_texture.height ? 0 : y1 + 1);
        const uint disty = uint(fy & 0xffff) >> 8;
        const uint idisty = 256 - disty;
        const qint64 last = qint64(fx) + qint64(fdx) * (length - 1);
        const int first = int(std::min<qint64>(fx, last) >> 16);
        const qint64 count = (std::max<qint64>(fx, last) >> 16) - first + 2;
        if (count > kMaxColumns) {
            for (int i = 0; i < length; ++i, fx += fdx)
                out[i] = m_texture.sample(fx >> 16, y1, uint(fx & 0xffff) >> 8, disty);
            return;
        }
        std::array<uint, kMaxColumns> rb;
        std::array<uint, kMaxColumns> ag;
        for (int c = 0; c < int(count); ++c) {
            const int x = wrapped(first + c, m_texture.width);
            const uint t = top[x];
            const uint b = bottom[x];
            rb[size_t(c)] = (((t & 0xff00ff) * idisty + (b & 0xff00ff) * disty) >> 8) & 0xff00ff;
            ag[size_t(c)] = ((((t >> 8) & 0xff00ff) * idisty + ((b >> 8) & 0xff00ff) * disty) >> 8) & 0xff00ff;
        }
        for (int i = 0; i < length; ++i, fx += fdx) {
            const auto x = size_t((fx >> 16) - first);
            const uint distx = uint(fx & 0xffff) >> 8;
            const uint idistx = 256 - distx;
            out[i] = (((rb[x] * idistx + rb[x + 1] * distx) >> 8) & 0xff00ff) |
                     ((ag[x] * idistx + ag[x + 1] * distx) & 0xff00ff00);
        }
    }

    void fetchStepped(uint *out, int length, int fx, int fy, int fdx, int fdy) const {
        int i = 0;
#if defined(__SSE2__)
        // Two pixels at a time: the same sums in 16-bit lanes, one pixel's
        // four channels beside the other's.
        const __m128i zero = _mm_setzero_si128();
        const auto lanes = [&zero](uint a, uint b) {
            return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b))), zero);
        };
        const auto weights = [](uint a, uint b) {
            return _mm_unpacklo_epi64(_mm_set1_epi16(short(a)), _mm_set1_epi16(short(b)));
        };
        const auto blend = [](__m128i x, __m128i wx, __m128i y, __m128i wy) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wx), _mm_mullo_epi16(y, wy)), 8);
        };
        for (; i + 2 <= length; i += 2) {
            std::array<uint, 2> tl, tr, bl, br, distx, disty;
            for (size_t p = 0; p < 2; ++p, fx += fdx, fy += fdy) {
                const int x = wrapped(fx >> 16, m_texture.width);
                const int y = wrapped(fy >> 16, m_texture.height);
                const int x2 = x + 1 == m_texture.width ? 0 : x + 1;
                const uint *top = m_texture.row(y);
                const uint *bottom = m_texture.row(y + 1 == m_texture.height ? 0 : y + 1);
                tl[p] = top[x];
                tr[p] = top[x2];
                bl[p] = bottom[x];
                br[p] = bottom[x2];
                distx[p] = uint(fx & 0xffff) >> 8;
                disty[p] = uint(fy & 0xffff) >> 8;
            }
            const __m128i up = weights(256 - disty[0], 256 - disty[1]);
            const __m128i down = weights(disty[0], disty[1]);
            const __m128i left = blend(lanes(tl[0], tl[1]), up, lanes(bl[0], bl[1]), down);
            const __m128i right = blend(lanes(tr[0], tr[1]), up, lanes(br[0], br[1]), down);
            const __m128i both = blend(left, weights(256 - distx[0], 256 - distx[1]), right,
                                       weights(distx[0], distx[1]));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(both, both));
        }
#endif
        for (; i < length; ++i, fx += fdx, fy += fdy)
            out[i] = m_texture.sample(fx >> 16, fy >> 16, uint(fx & 0xffff) >> 8, uint(fy & 0xffff) >> 8);
    }

    // Numbers too large for 16.16: the same sampling in floating point.
    void fetchFloat(uint *out, int length, double cx, double cy) const {
        constexpr double kLimit = 1 << 30;
        double fx = m_m21 * cy + m_m11 * cx + m_dx;
        double fy = m_m22 * cy + m_m12 * cx + m_dy;
        double fw = m_m23 * cy + m_m13 * cx + m_m33;
        for (int i = 0; i < length; ++i) {
            const double iw = fw == 0 ? 1 : 1 / fw;
            double px = fx * iw - 0.5;
            double py = fy * iw - 0.5;
            if (!(std::abs(px) < kLimit) || !(std::abs(py) < kLimit)) px = py = 0;
            const int x1 = int(px) - (px < 0);
            const int y1 = int(py) - (py < 0);
            out[i] = m_texture.sample(x1, y1, uint((px - x1) * 256), uint((py - y1) * 256));
            fx += m_m11;
            fy += m_m12;
            fw += m_m13;
            if (fw == 0) fw += m_m13;
        }
    }

    Texture m_texture;
    double m_m11 = 1, m_m12 = 0, m_m13 = 0, m_m21 = 0, m_m22 = 1, m_m23 = 0, m_m33 = 1, m_dx = 0, m_dy = 0;
    bool m_translateOnly = false;
    bool m_fixedPoint = false;
    int m_xOffset = 0;
    int m_yOffset = 0;
};

// The brush transform that maps texture points s onto layer points d.
Brush textureToLayer(const std::array<QPointF, 3> &s, const std::array<QPointF, 3> &d, double det) {
    const double a = ((d[1].x() - d[0].x()) * (s[2].y() - s[0].y()) - (d[2].x() - d[0].x()) * (s[1].y() - s[0].y())) /
                     det;
    const double b = ((d[1].y() - d[0].y()) * (s[2].y() - s[0].y()) - (d[2].y() - d[0].y()) * (s[1].y() - s[0].y())) /
                     det;
    const double c = ((d[2].x() - d[0].x()) * (s[1].x() - s[0].x()) - (d[1].x() - d[0].x()) * (s[2].x() - s[0].x())) /
                     det;
    const double dd = ((d[2].y() - d[0].y()) * (s[1].x() - s[0].x()) - (d[1].y() - d[0].y()) * (s[2].x() - s[0].x())) /
                      det;
    const double tx = d[0].x() - a * s[0].x() - c * s[0].y();
    const double ty = d[0].y() - b * s[0].x() - dd * s[0].y();
    return {a, b, c, dd, tx, ty};
}

// The pixel rows a polygon edge crosses and where: a row counts when its
// pixel centre lies in (upper end, lower end], its x is the crossing at the
// centre plus half a pixel, in 16.16, so that a pixel counts when its centre
// lies in (left crossing, right crossing]. The painter's scan converter works
// from the same 26.6 points with the same truncated slope, so neighbouring
// triangles share their edge pixels exactly: none twice, none left out.
struct Edge {
    Fixed x = 0;      // at row top
    Fixed slope = 0;  // per row
    int top = 0;
    int bottom = -1;

    Fixed at(int row) const { return x + slope * (row - top); }
};

Edge edgeBetween(std::array<int, 2> a, std::array<int, 2> b, int rowTop, int rowBottom) {
    if (a[1] > b[1]) std::swap(a, b);
    Edge e;
    e.top = std::max(rowTop, (a[1] + 32) >> 6);
    e.bottom = std::min(rowBottom, (b[1] - 32) >> 6);
    if (e.top > e.bottom) return e;
    const Fixed ax = kHalf + Fixed(a[0]) * 1024;
    if (b[0] == a[0]) {
        e.x = ax;
        return e;
    }
    const double slope = (b[0] - a[0]) / double(b[1] - a[1]);
    e.slope = Fixed(slope * 65536.);
    e.x = ax + ((e.slope * (Fixed(e.top) * kOne + kHalf - Fixed(a[1]) * 1024)) >> 16);
    return e;
}

// Everything the triangles of one band share.
struct Band {
    const FaceMesh *mesh = nullptr;
    Texture texture;
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int top = 0;
    int bottom = 0;  // inclusive
};

// The rows of the band that the box of these fixed points may cover, or
// none when it holds no pixel centre the scan conversion can reach: an
// edge's crossings stay within its end points' x, less one step of rounding.
template <size_t N>
std::optional<std::pair<int, int>> reachedRows(const Band &band, const std::array<std::array<int, 2>, N> &p) {
    int left = p[0][0], right = p[0][0], low = p[0][1], high = p[0][1];
    for (size_t i = 1; i < N; ++i) {
        left = std::min(left, p[i][0]);
        right = std::max(right, p[i][0]);
        low = std::min(low, p[i][1]);
        high = std::max(high, p[i][1]);
    }
    const int rowTop = std::max(band.top, (low + 32) >> 6);
    const int rowBottom = std::min(band.bottom, (high - 32) >> 6);
    if (rowTop > rowBottom) return std::nullopt;
    if (((kHalf + Fixed(left) * 1024 - 1) >> 16) >= ((kHalf + Fixed(right) * 1024) >> 16)) return std::nullopt;
    return std::pair{rowTop, rowBottom};
}

// Where a triangle samples the texture, worked out only once it turns out to
// cover a pixel: null when the painter would skip it as degenerate.
std::optional<TextureFetch> fetchFor(const Band &band, const std::array<int, 3> &corners,
                                     const std::array<QPointF, 3> &src) {
    const auto &nodes = band.mesh->nodes;
    const std::array<QPointF, 3> dst = {nodes[corners[0]], nodes[corners[1]], nodes[corners[2]]};
    const double det = (src[1].x() - src[0].x()) * (src[2].y() - src[0].y()) -
                       (src[2].x() - src[0].x()) * (src[1].y() - src[0].y());
    if (det == 0 || std::abs(det) < kMinDeterminant) return std::nullopt;
    const double area = (dst[1].x() - dst[0].x()) * (dst[2].y() - dst[0].y()) -
                        (dst[2].x() - dst[0].x()) * (dst[1].y() - dst[0].y());
    if (!(std::abs(area) > 1e-9)) return std::nullopt;
    return TextureFetch(band.texture, textureToLayer(src, dst, det));
}

// Triangle `half` (0: corners 0, 1, 2; 1: corners 0, 2, 3) of cell (k, j).
void fillTriangle(const Band &band, int k, int j, int half) {
    const FaceMesh &m = *band.mesh;
    const int n0 = j * (m.nx + 1) + k;
    const int n2 = n0 + m.nx + 2;
    const std::array<int, 3> corners = {n0, half == 0 ? n0 + 1 : n2, half == 0 ? n2 : n2 - 1};
    const auto &fixed = m.fixedNodes;
    const std::array<std::array<int, 2>, 3> p = {fixed[size_t(corners[0])], fixed[size_t(corners[1])],
                                                 fixed[size_t(corners[2])]};
    if (p[0][0] == kNoNode || p[1][0] == kNoNode || p[2][0] == kNoNode) return;
    // Most cells of a fine grid are smaller than a pixel and hold no pixel centre.
    const auto rows = reachedRows(band, p);
    if (!rows) return;
    const auto [rowTop, rowBottom] = *rows;

    const Edge edges[3] = {edgeBetween(p[0], p[1], rowTop, rowBottom), edgeBetween(p[1], p[2], rowTop, rowBottom),
                           edgeBetween(p[2], p[0], rowTop, rowBottom)};
    const Fixed right = Fixed(band.width) * kOne;
    std::optional<TextureFetch> fetch;
    bool looked = false;
    for (int y = rowTop; y <= rowBottom; ++y) {
        Fixed xs[3];
        int n = 0;
        for (const Edge &e : edges) {
            if (e.top <= y && y <= e.bottom) xs[n++] = std::clamp(e.at(y), Fixed(0), right);
        }
        // Even-odd: from the first crossing to the second.
        if (n < 2) continue;
        if (xs[1] < xs[0]) std::swap(xs[0], xs[1]);
        if (n == 3 && xs[2] < xs[1]) {
            std::swap(xs[1], xs[2]);
            if (xs[1] < xs[0]) std::swap(xs[0], xs[1]);
        }
        const int left = int(xs[0] >> 16);
        const int length = int(xs[1] >> 16) - left;
        if (length <= 0) continue;
        if (!looked) {
            looked = true;
            fetch = fetchFor(band, corners, m.cellTextureTriangles(k, j)[size_t(half)]);
        }
        if (!fetch) return;
        fetch->fetch(reinterpret_cast<uint *>(band.bits + y * band.bytesPerLine) + left, left, y, length);
    }
}

void fillCell(const Band &band, int k, int j) {
    const FaceMesh &m = *band.mesh;
    const int n0 = j * (m.nx + 1) + k;
    const int n3 = n0 + m.nx + 1;
    const auto &fixed = m.fixedNodes;
    const std::array<std::array<int, 2>, 4> p = {fixed[size_t(n0)], fixed[size_t(n0 + 1)], fixed[size_t(n3 + 1)],
                                                 fixed[size_t(n3)]};
    const bool usable = p[0][0] != kNoNode && p[1][0] != kNoNode && p[2][0] != kNoNode && p[3][0] != kNoNode;
    if (usable && !reachedRows(band, p)) return;
    fillTriangle(band, k, j, 0);
    fillTriangle(band, k, j, 1);
}

}  // namespace

std::array<std::array<QPointF, 3>, 2> FaceMesh::cellTextureTriangles(int k, int j) const {
    const QPointF t0 = texturePoint(k, j), t1 = texturePoint(k + 1, j);
    const QPointF t2 = texturePoint(k + 1, j + 1), t3 = texturePoint(k, j + 1);
    return {{{t0, t1, t2}, {t0, t2, t3}}};
}

std::array<std::array<QPointF, 3>, 2> FaceMesh::cellLayerTriangles(int k, int j) const {
    const QPointF d0 = node(k, j), d1 = node(k + 1, j), d2 = node(k + 1, j + 1), d3 = node(k, j + 1);
    return {{{d0, d1, d2}, {d0, d2, d3}}};
}

FaceMesh faceMesh(const ScreenConfig &screen, const QTransform &toLayer, int TW, int TH) {
    FaceMesh m;
    m.textureWidth = TW;
    m.textureHeight = TH;
    if (isFlat(screen)) {
        m.nx = m.ny = 1;
    } else {
        m.nx = std::max(3 * std::clamp(screen.cols, kMinGrid, kMaxGrid), 16);
        m.ny = std::max(2 * std::clamp(screen.rows, kMinGrid, kMaxGrid), 4);
    }
    m.nodes = std::move(t_spareNodes);
    surfaceGrid(screen, m.nx, m.ny, m.nodes);
    m.fixedNodes = std::move(t_spareFixedNodes);
    m.fixedNodes.resize(static_cast<size_t>(m.nodes.size()));
    QPointF *nodes = m.nodes.data();
    const auto type = toLayer.type();
    for (qsizetype i = 0; i < m.nodes.size(); ++i) {
        QPointF &p = nodes[i];
        // QTransform::map's arithmetic, without a call per point.
        if (type == QTransform::TxScale)
            p = QPointF(toLayer.m11() * p.x() + toLayer.dx(), toLayer.m22() * p.y() + toLayer.dy());
        else if (type == QTransform::TxTranslate)
            p = QPointF(p.x() + toLayer.dx(), p.y() + toLayer.dy());
        else if (type != QTransform::TxNone)
            p = toLayer.map(p);
        const bool usable = std::abs(p.x()) <= kMaxLayerCoordinate && std::abs(p.y()) <= kMaxLayerCoordinate;
        m.fixedNodes[size_t(i)] = usable ? std::array<int, 2>{qRound(p.x() * 64), qRound(p.y() * 64)}
                                         : std::array<int, 2>{kNoNode, kNoNode};
    }
    m.runs = (m.nx + kFaceMeshRunCells - 1) / kFaceMeshRunCells;
    m.runRows.resize(static_cast<size_t>(m.ny * m.runs));
    for (int j = 0; j < m.ny; ++j) {
        for (int r = 0; r < m.runs; ++r) {
            int low = std::numeric_limits<int>::max();
            int high = std::numeric_limits<int>::min();
            const int end = std::min(m.nx, (r + 1) * kFaceMeshRunCells);
            for (int row = j; row <= j + 1; ++row) {
                for (int k = r * kFaceMeshRunCells; k <= end; ++k) {
                    const auto &p = m.fixedNodes[static_cast<size_t>(row * (m.nx + 1) + k)];
                    if (p[0] == kNoNode) continue;
                    low = std::min(low, p[1]);
                    high = std::max(high, p[1]);
                }
            }
            m.runRows[static_cast<size_t>(j * m.runs + r)] = {low, high};
        }
    }
    return m;
}

void releaseFaceMeshBuffers() {
    t_spareNodes = QPolygonF();
    t_spareFixedNodes = {};
}

void recycleFaceMesh(FaceMesh &&mesh) {
    if (mesh.nodes.capacity() > kMaxSpareNodes) return;
    t_spareNodes = std::move(mesh.nodes);
    t_spareFixedNodes = std::move(mesh.fixedNodes);
}

void paintFaceMesh(const FaceMesh &mesh, const QImage &texture, uchar *bits, qsizetype bytesPerLine, QSize size,
                   int top, int bottom) {
    if (texture.isNull() || texture.format() != QImage::Format_ARGB32_Premultiplied || mesh.nx <= 0 || mesh.ny <= 0)
        return;
    Band band;
    band.mesh = &mesh;
    band.texture = {texture.constBits(), texture.bytesPerLine(), texture.width(), texture.height()};
    band.bits = bits;
    band.bytesPerLine = bytesPerLine;
    band.width = size.width();
    band.top = std::max(top, 0);
    band.bottom = std::min(bottom, size.height()) - 1;
    if (band.top > band.bottom) return;
    for (int j = 0; j < mesh.ny; ++j) {
        for (int r = 0; r < mesh.runs; ++r) {
            // A run of a fine grid often lies between two pixel centre rows.
            const auto [low, high] = mesh.runRows[static_cast<size_t>(j * mesh.runs + r)];
            if (low > high || std::max(band.top, (low + 32) >> 6) > std::min(band.bottom, (high - 32) >> 6)) continue;
            const int end = std::min(mesh.nx, (r + 1) * kFaceMeshRunCells);
            for (int k = r * kFaceMeshRunCells; k < end; ++k)
                fillCell(band, k, j);
        }
    }
}

void setFaceMeshPainterForTesting(FaceMeshPainter painter) { g_painterForTesting.store(painter); }

FaceMeshPainter faceMeshPainter() {
    const FaceMeshPainter painter = g_painterForTesting.load();
    return painter ? painter : &paintFaceMesh;
}

}  // namespace effect
