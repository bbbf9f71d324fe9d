/*
 * Holds the state behind the scene editor: selection, field texts, undo history, preview clock,
 * canvas and export choices, and the handling of keys. Edits such as a nudge or a deletion follow
 * a fixed order: checkpoint() saves the scene before it is altered, syncControls() then brings the
 * fields up to date, and touch() announces the change through changed(). The preview clock takes a
 * separate path: the ticker calls tick(), which advances the time and emits frame(), so a running
 * preview doesn't raise the revision.
 */
#include "app/effect/screen/effect_editor.h"

#include "app/effect/screen/frame_ticker.h"
#include "app/effect/text_layout.h"

#include <cmath>
#include <limits>

namespace effect {

namespace {

const QString kDefaultAnnotationText = QStringLiteral("尺寸标注");

// A whole decimal number for a field; a value no field could show gives "0".
QString integerText(double value) {
    // Casting NaN, an infinity or a value outside the qint64 range is undefined, so such values
    // must leave before the cast; 1e15 lies well inside that range.
    if (!std::isfinite(value) || std::abs(value) > 1e15) return QStringLiteral("0");
    return QString::number(static_cast<qint64>(value));
}
// Cuts towards zero: 12.7 gives "12" and -12.7 gives "-12".
QString truncatedText(double value) { return integerText(std::trunc(value)); }
// Halves away from zero.
QString roundedText(double value) { return integerText(std::round(value)); }

// Every value but "fit" must read as a percentage, because canvasScale() converts it to a number.
bool isZoom(const QString &zoom) {
    return zoom == QLatin1String("fit") || zoom == QLatin1String("50") || zoom == QLatin1String("100") ||
           zoom == QLatin1String("150");
}

}  // namespace

// The constructor makes one entry per key and setControl() ignores keys without an entry, so a new
// field has to be added here as well as in syncControls().
const QStringList &controlKeys() {
    static const QStringList keys{
        QStringLiteral("canvasW"),
        QStringLiteral("canvasH"),
        QStringLiteral("annotationText"),
        QStringLiteral("x"),
        QStringLiteral("y"),
        QStringLiteral("sw"),
        QStringLiteral("sh"),
        QStringLiteral("rotation"),
        QStringLiteral("cols"),
        QStringLiteral("rows"),
        QStringLiteral("physicalW"),
        QStringLiteral("physicalH"),
        QStringLiteral("border"),
        QStringLiteral("annotationSize"),
        QStringLiteral("textSpeed"),
        QStringLiteral("text"),
    };
    return keys;
}

EffectEditor::EffectEditor(QObject *parent) : QObject(parent) {
    for (const QString &key : controlKeys())
        m_controls.insert(key, QString());
    syncControls();
    m_ticker = new FrameTicker([this](qint64 elapsed) { tick(elapsed); }, this);
}

EffectEditor::~EffectEditor() { m_tasks.end(); }

void EffectEditor::dispose() {
    // Cleared first, so that notify() stays silent and setActive() can't start the ticker again
    // while the rest shuts down.
    m_mounted = false;
    m_ticker->stop();
    m_tasks.end();
    releaseResources();
}

void EffectEditor::touch() {
    // Revision and handles change before the signal, so a listener reading the editor inside
    // changed() doesn't meet the old ones.
    ++m_revision;
    m_handles.reset();
    emit changed();
}

void EffectEditor::notify(const QString &message, bool error) {
    if (!m_mounted) return;
    emit notice(message, error);
}

// ---- Scene and media ----

void EffectEditor::setResources(MediaResources resources) {
    m_resources = std::move(resources);
    touch();
}

void EffectEditor::setPendingReads(int count) {
    m_pendingReads = std::max(0, count);
    touch();
}

// The pointer leads into m_scene's own list, so it must not be kept across a change of that list.
// Null means that no screen has the selected id.
const ScreenConfig *EffectEditor::current() const { return m_scene.screenById(m_selectedId); }

void EffectEditor::select(int id) {
    if (id == m_selectedId) return;
    m_selectedId = id;
    syncControls();
    touch();
}

// ---- Fields ----

void EffectEditor::setControl(const QString &key, const QString &text) {
    if (m_editingKey == key) return;  // the text under the user's cursor stays
    auto it = m_controls.find(key);
    if (it == m_controls.end() || *it == text) return;
    *it = text;
}

void EffectEditor::syncControls() {
    setControl(QStringLiteral("canvasW"), truncatedText(m_scene.width));
    setControl(QStringLiteral("canvasH"), truncatedText(m_scene.height));
    // This text comes from no scene value: the field's own text is kept and an empty one gets the
    // default. While the user is editing the field, setControl() leaves it alone, so it can be
    // cleared for retyping.
    const QString annotation = m_controls.value(QStringLiteral("annotationText"));
    setControl(QStringLiteral("annotationText"), annotation.isEmpty() ? kDefaultAnnotationText : annotation);
    const ScreenConfig *screen = current();
    // With nothing selected, the screen fields keep their last texts.
    if (!screen) return;
    setControl(QStringLiteral("x"), roundedText(screen->x));
    setControl(QStringLiteral("y"), roundedText(screen->y));
    setControl(QStringLiteral("sw"), roundedText(screen->width));
    setControl(QStringLiteral("sh"), roundedText(screen->height));
    setControl(QStringLiteral("rotation"), truncatedText(screen->rotation));
    setControl(QStringLiteral("cols"), QString::number(screen->cols));
    setControl(QStringLiteral("rows"), QString::number(screen->rows));
    setControl(QStringLiteral("physicalW"), truncatedText(screen->physicalWidth));
    setControl(QStringLiteral("physicalH"), truncatedText(screen->physicalHeight));
    setControl(QStringLiteral("border"), truncatedText(screen->border));
    setControl(QStringLiteral("annotationSize"), truncatedText(screen->annotationSize));
    setControl(QStringLiteral("textSpeed"), truncatedText(screen->textSpeed));
    setControl(QStringLiteral("text"), screen->text);
    // The text area is cached per geometry, so the renderer finds it ready.
    if (screen->content == ContentKind::Text && !screen->textFollowShape) computeTextArea(*screen);
}

void EffectEditor::beginEdit(const QString &key) {
    // Further calls for the same field add no checkpoint, so one undo takes back the whole edit of
    // that field and not each keystroke.
    if (m_editingKey == key) return;
    checkpoint();
    m_editingKey = key;
}

// ---- Undo ----

void EffectEditor::checkpoint() {
    m_undo.append(m_scene.copy());
    while (m_undo.size() > kUndoLimit)
        m_undo.removeFirst();
    // The redo states followed from the history that a new edit now leaves, so they no longer
    // apply.
    m_redo.clear();
}

void EffectEditor::restore(bool undo) {
    QList<Scene> &source = undo ? m_undo : m_redo;
    QList<Scene> &target = undo ? m_redo : m_undo;
    if (source.isEmpty()) return;
    // The current scene moves to the opposite stack, so the step can be reversed. With undo states
    // A, B and current scene C, an undo shows B, leaves A and puts C on the redo stack; a redo
    // then brings C back.
    target.append(m_scene.copy());
    m_scene = source.takeLast();
    // The selection isn't saved with the scene, so the selected screen may be absent from the
    // restored one. The last screen takes over, or 0 for none.
    if (!m_scene.screenById(m_selectedId)) m_selectedId = m_scene.screens.isEmpty() ? 0 : m_scene.screens.last().id;
    syncControls();
    touch();
}

// ---- Screens ----

void EffectEditor::deleteSelected() {
    const ScreenConfig *screen = current();
    if (!screen) return;
    checkpoint();
    // The distance from the start of the list is the index: the third screen gives 2. constData()
    // matters here, since data() could detach the list and move it away from the pointer.
    const int index = int(screen - m_scene.screens.constData());
    m_scene.screens.removeAt(index);
    m_selectedId = m_scene.screens.isEmpty() ? 0 : m_scene.screens.last().id;
    syncControls();
    touch();
}

void EffectEditor::nudge(double dx, double dy) {
    // Tested before checkpoint(), so a nudge without a selection adds no empty undo step.
    if (!current()) return;
    checkpoint();
    ScreenConfig *screen = m_scene.screenById(m_selectedId);
    screen->x += dx;
    screen->y += dy;
    syncControls();
    touch();
}

// ---- Preview clock ----

void EffectEditor::setActive(bool active) {
    m_active = active;
    if (!active) {
        m_ticker->stop();
        return;
    }
    if (!m_mounted || m_ticker->isRunning()) return;
    // Makes tick() take its first call as the new baseline, so the time spent inactive isn't added
    // to the preview.
    m_firstTick = true;
    m_ticker->start();
}

bool EffectEditor::tickerRunning() const { return m_ticker->isRunning(); }

void EffectEditor::tick(qint64 elapsedMicroseconds) {
    // The integer division drops the part below a millisecond: 16999 microseconds count as 16 ms.
    const double elapsed = double(elapsedMicroseconds / 1000);
    if (m_firstTick || m_lastTickMs == 0) {
        m_firstTick = false;
        m_lastTickMs = elapsed;
        return;
    }
    const double step = elapsed - m_lastTickMs;
    // A step that is too short leaves m_lastTickMs alone, so its time isn't lost but counts in the
    // next step.
    if (!m_active || step < kMinTickMs) return;
    // The cap keeps the preview from jumping ahead after a stall. During a video export the time
    // stands still, yet m_lastTickMs moves on below, so the preview resumes without catching up.
    if (m_playing && !m_exporting) m_time += std::min(step / 1000, kMaxTimeStep);
    m_lastTickMs = elapsed;
    if (!m_exporting) emit frame();
}

void EffectEditor::togglePlaying() {
    if (m_exporting) return;
    m_playing = !m_playing;
    touch();
    notify(m_playing ? QStringLiteral("已恢复预览") : QStringLiteral("已暂停预览"));
}

// ---- Canvas settings ----

void EffectEditor::setZoom(const std::optional<QString> &zoom) {
    const QString next = zoom.value_or(QStringLiteral("fit"));
    if (!isZoom(next) || next == m_zoom) return;
    m_zoom = next;
    touch();
}

double EffectEditor::canvasScale(double areaWidth, double areaHeight) const {
    if (m_zoom != QLatin1String("fit")) return m_zoom.toDouble() / 100;
    // "fit" leaves 32 units free on each axis and takes the smaller ratio, so the whole scene
    // shows. For a 1920 x 1080 scene in a 992 x 632 area the ratios are 0.5 and about 0.56, giving
    // 0.5. The lower bound of 1 keeps the scale positive in a tiny area.
    return std::min(std::max(areaWidth - 32, 1.0) / m_scene.width, std::max(areaHeight - 32, 1.0) / m_scene.height);
}

void EffectEditor::setFreeTransform(bool on) {
    if (on == m_freeTransform) return;
    m_freeTransform = on;
    touch();
}

void EffectEditor::setShowHandles(bool on) {
    if (on == m_showHandles) return;
    m_showHandles = on;
    touch();
}

void EffectEditor::setAnnotationMode(std::optional<AnnotationMode> mode) {
    m_annotationMode = mode;
    touch();
}

// ---- Export choices ----

void EffectEditor::setExportSize(const std::optional<QString> &size) {
    const QString next = size.value_or(QStringLiteral("1920"));
    // Refused during either export, whereas the two setters below look at the video export alone.
    if (m_exporting || m_exportingPng || !isExportSize(next) || next == m_exportSize) return;
    m_exportSize = next;
    touch();
}

void EffectEditor::setExportDuration(const std::optional<QString> &duration) {
    const QString next = duration.value_or(QStringLiteral("15"));
    if (m_exporting || !isExportDuration(next) || next == m_exportDuration) return;
    m_exportDuration = next;
    touch();
}

void EffectEditor::setExportFormat(const std::optional<QString> &format) {
    const QString next = format.value_or(QStringLiteral("mp4"));
    if (m_exporting || !isExportFormat(next) || next == m_exportFormat) return;
    m_exportFormat = next;
    touch();
}

bool EffectEditor::assetsReady(const QString &action) {
    // Tested before the missing media, because an item still being read may not be in m_resources
    // yet and would be reported as missing.
    if (m_pendingReads > 0) {
        notify(QStringLiteral("素材正在读取，请稍后") + action + QStringLiteral("。"));
        return false;
    }
    for (int id : sceneMediaIds(m_scene)) {
        if (!m_resources.contains(id)) {
            notify(QStringLiteral("请先重新关联或移除缺失素材。"), true);
            return false;
        }
    }
    return true;
}

// ---- Keyboard ----

bool bindingMatches(const KeyBinding &binding, int qtKey, Qt::KeyboardModifiers modifiers) {
    const auto pressed = bindingForKey(qtKey, modifiers);
    return pressed && *pressed == binding;
}

bool EffectEditor::matchesUndoRedo(const EditorKey &key) {
    // The keypad flag is dropped so that a key on the numeric pad compares like its twin on the
    // main keyboard.
    const Qt::KeyboardModifiers mods = key.modifiers & ~Qt::KeypadModifier;
    if (bindingMatches(m_shortcuts.undo, key.key, mods)) {
        undo();
        return true;
    }
    if (bindingMatches(m_shortcuts.redo, key.key, mods)) {
        redo();
        return true;
    }
    // The configured bindings have had their turn. The usual Ctrl or Meta combinations below (Z to
    // undo, Y or Shift+Z to redo) work only if matchesDefaultShortcut() accepts the configured
    // binding against the default one, so rebinding can free them.
    const bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
    if (!command || mods.testFlag(Qt::AltModifier)) return false;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    if (key.key == Qt::Key_Z && !shift && matchesDefaultShortcut(m_shortcuts.undo, defaultEditShortcuts().undo)) {
        undo();
        return true;
    }
    if (((key.key == Qt::Key_Y && !shift) || (key.key == Qt::Key_Z && shift)) &&
        matchesDefaultShortcut(m_shortcuts.redo, defaultEditShortcuts().redo)) {
        redo();
        return true;
    }
    return false;
}

bool EffectEditor::keyPress(const EditorKey &key, bool inTextField) {
    if (!m_active || m_exporting || key.autoRepeat) return false;
    // Comes before the text field test, so Escape ends a rename even while the cursor is in a
    // field; other keys return false and are left to the text.
    if (m_renaming) {
        if (key.key != Qt::Key_Escape) return false;
        finishRename(true);
        return true;
    }
    // Leaves keys to the focused field, so Backspace there deletes a character and not the
    // selected screen.
    if (inTextField) return false;
    if (matchesUndoRedo(key)) return true;
    const bool shift = key.modifiers.testFlag(Qt::ShiftModifier);
    const double step = shift ? 10 : 1;
    switch (key.key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace: deleteSelected(); return true;
    case Qt::Key_Escape:
        m_drag.reset();
        m_annotationMode.reset();
        touch();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!current()) return false;
        // One axis moves per key: Shift+Left gives (-10, 0), Down alone gives (0, 1).
        nudge(key.key == Qt::Key_Left    ? -step
              : key.key == Qt::Key_Right ? step
                                         : 0,
              key.key == Qt::Key_Up     ? -step
              : key.key == Qt::Key_Down ? step
                                        : 0);
        return true;
    default: return false;
    }
}

}  // namespace effect
