// The property panel's operations on the selected screen.
#include "app/effect/screen/effect_editor.h"

#include "app/effect/text_layout.h"

#include <cmath>

namespace effect {

namespace {

// A trimmed whole or decimal number; nothing for any other text.
std::optional<double> parseNumber(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// The font size is a percentage already, so 85.4 shows as "85%". The angle keeps one decimal, and
// other keys hold fractions: 0.256 shows as "26%".
QString formatOutput(const QString &key, double value) {
    if (key == QLatin1String("fontSizePercent")) return QString::number(std::llround(value)) + QLatin1Char('%');
    if (key == QLatin1String("textAngle")) return QString::number(value, 'f', 1) + QStringLiteral("°");
    return QString::number(std::llround(value * 100)) + QLatin1Char('%');
}

// The typed text is kept even when it is not a valid number, so a half-typed entry stays in its
// field while the scene keeps its last good value.
void EffectEditor::setNumber(const QString &key, const QString &text) {
    m_controls[key] = text;
    const std::optional<double> number = parseNumber(text);
    if (!number) return;
    const bool grid = key == QLatin1String("cols") || key == QLatin1String("rows");
    // Tested before rounding, so a value slightly above kMaxGrid is refused and not rounded down
    // to it.
    if (grid && (*number < kMinGrid || *number > kMaxGrid)) return;
    if (!current()) return;
    // Reached only after all the checks, so refused text starts no edit.
    beginEdit(key);
    ScreenConfig &s = *m_scene.screenById(m_selectedId);
    const double v = *number;
    if (key == QLatin1String("x"))
        s.x = v;
    else if (key == QLatin1String("y"))
        s.y = v;
    else if (key == QLatin1String("sw"))
        s.width = v;
    else if (key == QLatin1String("sh"))
        s.height = v;
    else if (key == QLatin1String("rotation"))
        s.rotation = v;
    else if (key == QLatin1String("textSpeed"))
        s.textSpeed = v;
    else if (key == QLatin1String("border"))
        s.border = v;
    else if (key == QLatin1String("physicalW"))
        s.physicalWidth = v;
    else if (key == QLatin1String("physicalH"))
        s.physicalHeight = v;
    else if (key == QLatin1String("annotationSize"))
        s.annotationSize = v;
    else if (key == QLatin1String("cols"))
        s.cols = int(std::lround(v));
    else if (key == QLatin1String("rows"))
        s.rows = int(std::lround(v));
    // The mesh belongs to the former grid, so an accepted column or row entry drops it, even when
    // the count stays the same.
    if (grid) s.mesh.clear();
    touch();
}

// The text is stored in the controls even with no screen selected. The text area is computed again
// unless the text follows the shape.
void EffectEditor::setScreenText(const QString &text) {
    m_controls[QStringLiteral("text")] = text;
    if (!current()) return;
    beginEdit(QStringLiteral("text"));
    ScreenConfig &s = *m_scene.screenById(m_selectedId);
    s.text = text;
    if (!s.textFollowShape) computeTextArea(s);
    touch();
}

// The common path for single changes to the selected screen: save a step, change, fit the text
// area, announce. The step is saved even if the callback changes nothing.
void EffectEditor::editScreen(const std::function<void(ScreenConfig &)> &change) {
    if (!current()) return;
    checkpoint();
    // Looked up after the checkpoint on purpose: a QList shares its data with its copies, so a
    // reference taken earlier could write into a saved state as well.
    ScreenConfig &s = *m_scene.screenById(m_selectedId);
    change(s);
    if (s.content == ContentKind::Text && !s.textFollowShape) computeTextArea(s);
    touch();
}

// Keeps the linked media only if its kind suits the new content. Going from image to video drops
// an image, and text drops either kind; an id that is not in the media list is left alone.
void EffectEditor::setContent(ContentKind content) {
    editScreen([this, content](ScreenConfig &s) {
        s.content = content;
        if (!s.resource) return;
        const MediaEntry *entry = m_media.find(*s.resource);
        if (!entry) return;
        const bool fits = (content == ContentKind::Image && entry->kind == MediaKind::Image) ||
                          (content == ContentKind::Video && entry->kind == MediaKind::Video);
        if (!fits) s.resource.reset();
    });
}

void EffectEditor::fontStep(double delta) {
    if (m_exporting) return;
    // The ends hold: 195 plus 10 gives 200, not 205.
    editScreen([delta](ScreenConfig &s) { s.fontSizePercent = std::clamp(s.fontSizePercent + delta, 1.0, 200.0); });
}

void EffectEditor::resetShape() {
    // The selection is tested here too, because syncControls would otherwise run with nothing
    // reset.
    if (m_exporting || !current()) return;
    editScreen([](ScreenConfig &s) {
        s.mesh.clear();
        s.corners = Corners{};
        s.rotation = 0;
        s.shape = Shape::Plane;
    });
    // setNumber keeps the typed rotation in the controls, so they must be brought in line with the
    // reset screen.
    syncControls();
}

void EffectEditor::clearAnnotations() {
    // Acts on the whole scene, so no screen needs to be selected.
    edit([](Scene &scene) { scene.annotations.clear(); });
}

}  // namespace effect
