// The left panel's operations: the screen list, layers, renaming, the canvas
// size and the scene background.
#include "app/effect/screen/effect_editor.h"

#include <QRegularExpression>

namespace effect {

namespace {

// A whole decimal number with blanks around it; anything else counts as 0.
int wholeNumber(const QString &text) {
    // Nine digits at most keep the value within an int. " 640 " gives 640; "640px", "-5" and "6.5"
    // give 0, which applyCanvasSize then refuses as too small.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    const QString trimmed = text.trimmed();
    return digits.match(trimmed).hasMatch() ? trimmed.toInt() : 0;
}

}  // namespace

// The new screen is centred and selected. On a 1920 by 1080 canvas it is 864 by 270 and starts at
// x 528, y 405.
void EffectEditor::addScreen() {
    if (m_scene.screens.size() >= kMaxScreens) return;
    checkpoint();
    ScreenConfig screen = ScreenConfig::create(m_nextScreenId++);
    screen.width = 0.45 * m_scene.width;
    screen.height = 0.25 * m_scene.height;
    screen.x = (m_scene.width - screen.width) / 2;
    screen.y = (m_scene.height - screen.height) / 2;
    m_scene.screens.append(screen);
    m_selectedId = screen.id;
    syncControls();
    touch();
}

void EffectEditor::duplicateSelected() {
    const ScreenConfig *selected = current();
    if (!selected || m_scene.screens.size() >= kMaxScreens) return;
    // Copied before the list grows, since append can move the items and leave the selected pointer
    // dangling.
    ScreenConfig copy = selected->copy();
    checkpoint();
    // The copy needs its own id, because selection and layer moves find a screen by id. The shift
    // by 40 keeps it from lying exactly over the original.
    copy.id = m_nextScreenId++;
    copy.name += QStringLiteral(" 副本");
    copy.x += 40;
    copy.y += 40;
    m_scene.screens.append(copy);
    m_selectedId = copy.id;
    syncControls();
    touch();
}

void EffectEditor::moveLayer(int id, int delta) {
    const ScreenConfig *screen = m_scene.screenById(id);
    if (!screen) return;
    // The pointer lies inside the list, so its distance from the first item is its index.
    const qsizetype i = screen - m_scene.screens.constData();
    const qsizetype j = i + delta;
    // A move past either end returns before the checkpoint and so adds no undo step.
    if (j < 0 || j >= m_scene.screens.size()) return;
    checkpoint();
    // Swaps two items and does not shift those between: a delta of 2 exchanges the outer two and
    // leaves the middle one in place.
    m_scene.screens.swapItemsAt(i, j);
    touch();
}

void EffectEditor::renameScreen(int id) {
    if (m_exporting || m_pendingReads > 0) return;
    const ScreenConfig *screen = m_scene.screenById(id);
    if (!screen) return;
    m_selectedId = id;
    // Remembers the object's identity and not its id, so that finishRename can tell when the
    // screen has been replaced by another with the same id.
    m_renaming = screen->identity.value();
    m_renameText = screen->name;
    syncControls();
    touch();
}

const ScreenConfig *EffectEditor::renamingScreen() const {
    return m_renaming ? m_scene.screenByIdentity(*m_renaming) : nullptr;
}

// Ends the renaming whether or not a name is taken. A cancelled, blank or unchanged name saves no
// undo step.
void EffectEditor::finishRename(bool cancel) {
    if (!m_renaming) return;
    const QString name = m_renameText.trimmed();
    // An undo or an opened project replaces the screen object: then nothing is renamed.
    const ScreenConfig *screen = renamingScreen();
    if (!cancel && !name.isEmpty() && screen && screen->name != name) {
        const quint64 identity = *m_renaming;
        checkpoint();
        // Looked up again after the checkpoint, this time for writing.
        m_scene.screenByIdentity(identity)->name = name;
    }
    m_renaming.reset();
    touch();
}

void EffectEditor::applyCanvasSize() {
    const int w = wholeNumber(m_controls.value(QStringLiteral("canvasW")));
    const int h = wholeNumber(m_controls.value(QStringLiteral("canvasH")));
    if (w < kMinCanvasWidth || w > kMaxCanvasWidth || h < kMinCanvasHeight || h > kMaxCanvasHeight) {
        notify(QStringLiteral("画布宽度应为 320–3840，高度为 240–3840 的整数。"), true);
        return;
    }
    checkpoint();
    // The factors need the old size, so they must be computed before the scene takes the new one.
    // Going from 1920 to 3840 wide gives 2: a screen at x 100 moves to 200 and doubles its width.
    // The two axes scale separately, so proportions can change.
    const double sx = w / m_scene.width;
    const double sy = h / m_scene.height;
    for (ScreenConfig &screen : m_scene.screens) {
        screen.x *= sx;
        screen.y *= sy;
        screen.width *= sx;
        screen.height *= sy;
    }
    // Annotations have their own points in the scene and must be scaled too, or they would drift
    // away from the screens they mark.
    for (SceneAnnotation &annotation : m_scene.annotations) {
        annotation.start = QPointF(annotation.start.x() * sx, annotation.start.y() * sy);
        annotation.end = QPointF(annotation.end.x() * sx, annotation.end.y() * sy);
    }
    m_scene.width = w;
    m_scene.height = h;
    syncControls();
    touch();
}

void EffectEditor::setBackgroundColor(Argb color) {
    edit([color](Scene &scene) { scene.backgroundColor = color; });
}

void EffectEditor::removeBackground() {
    // Only the background itself goes; its fit, zoom and brightness stay for the next one.
    edit([](Scene &scene) { scene.background.reset(); });
}

void EffectEditor::setBackgroundFit(const std::optional<Fit> &fit) {
    // An empty choice makes no edit.
    if (!fit) return;
    edit([fit](Scene &scene) { scene.backgroundFit = *fit; });
}

void EffectEditor::setBackgroundZoom(double zoom) {
    edit([zoom](Scene &scene) { scene.backgroundZoom = zoom; });
}

void EffectEditor::setBackgroundBrightness(double brightness) {
    edit([brightness](Scene &scene) { scene.backgroundBrightness = brightness; });
}

}  // namespace effect
