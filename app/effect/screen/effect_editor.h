#pragma once

// The video tool's editor state without widgets: the scene and its media, the
// selection and the pointer drag, the undo and redo history, the preview
// clock, the export choices and busy marks, and the texts of the panels'
// fields. The canvas, bars and panels only show it and forward the user's
// input; they refresh on changed() and the canvas also repaints on frame().
#include "app/async/task_runner.h"
#include "app/effect/local_media.h"
#include "app/effect/model.h"
#include "app/effect/project.h"
#include "app/effect/resources.h"
#include "app/settings/edit_shortcuts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace effect {

class FrameTicker;

inline constexpr int kUndoLimit = 60;
// A tick counts only this long after the last counted one.
inline constexpr double kMinTickMs = 30;
// The preview time never jumps further than this at once.
inline constexpr double kMaxTimeStep = 0.1;
// A press grabs a handle within this many screen pixels of its centre.
inline constexpr double kHandleHitPixels = 12;
// A drawn annotation shorter than this (scene px) is dropped.
inline constexpr double kMinAnnotationLength = 8;
inline constexpr double kHandleRadius = 7;

// The 16 field keys of the panels, in the order they are made.
const QStringList &controlKeys();

enum class AnnotationMode { Horizontal, Vertical, Free };

// One pointer drag on the canvas.
struct CanvasDrag {
    QPointF pressPoint;             // scene px
    ScreenConfig startScreen;       // a copy of the selected screen at the press (screen drags)
    std::optional<Handle> handle;   // none: the body
    std::optional<QPointF> anchor;  // the surface corner opposite the handle
    bool scaling = false;           // Shift-scaling in force
    std::optional<SceneAnnotation> annotation;
};

// A key press as the keyboard map reads it.
struct EditorKey {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};

// True when the binding's key is the pressed key and exactly its modifiers
// are held (the binding's `meta` is Ctrl, its `control` Super).
bool bindingMatches(const KeyBinding &binding, int qtKey, Qt::KeyboardModifiers modifiers);

// "LED效果-<w>x<h>-<UTC time, ':' and '.' as '-'>Z" at `now`.
QString exportFileName(double sceneWidth, double sceneHeight, const QDateTime &now);
// The PNG export's pixel size for the chosen long side ("scene" or a number).
QSize pngExportSize(double sceneWidth, double sceneHeight, const QString &exportSize);
// A slider's value text: "fontSizePercent" as a whole percent, "textAngle"
// with one decimal and "°", anything else as a whole percent of value × 100.
QString formatOutput(const QString &key, double value);
// "正在录制 <progress × duration, one decimal> / <duration> 秒".
QString exportProgressText(double progress, const QString &duration);

class EffectEditor : public QObject {
    Q_OBJECT
public:
    explicit EffectEditor(QObject *parent = nullptr);
    ~EffectEditor() override;

    // ---- Scene and media ----
    const Scene &scene() const { return m_scene; }
    const MediaResources &resources() const { return m_resources; }
    const MediaTable &media() const { return m_media; }
    // Replaces the loaded media (tests, the media picker).
    void setResources(MediaResources resources);
    void setMedia(MediaTable media) { m_media = std::move(media); }
    void setPendingReads(int count);
    int pendingReads() const { return m_pendingReads; }
    const QMap<int, MediaLink> &mediaLinks() const { return m_mediaLinks; }
    int nextMediaId() const { return m_nextMediaId; }
    // True when the table has an entry for the id but nothing is loaded for it.
    bool isPending(const std::optional<int> &id) const;
    // The local media links store (tests point it at a folder of their own).
    void setLinkStore(LocalMediaLinks store) { m_linkStore = std::move(store); }
    const LocalMediaLinks &linkStore() const { return m_linkStore; }
    // The signed-in account (from the shell) and the cloud record the editor
    // shows, for storing a relinked file's link at once.
    void setUserId(const std::optional<QString> &userId) { m_userId = userId; }
    void associateProject(const std::optional<QString> &account, const std::optional<QString> &projectId) {
        m_linkedAccount = account;
        m_linkedProjectId = projectId;
    }

    // ---- Project capture and open ----
    struct ProjectCapture {
        QByteArray bytes;
        // The local file of each used media that has one, by media key, in
        // the scene's order, taken at the capture.
        QList<std::pair<QString, MediaLink>> links;
    };
    // The project as the records panel saves it; throws ProjectFormatError.
    ProjectCapture captureProject() const;
    // Writes the captured links for the record the panel saved, one after
    // the other; the first failure ends it.
    [[nodiscard]] static QCoro::Task<> writeLinks(LocalMediaLinks store, QList<std::pair<QString, MediaLink>> links,
                                                  QString account, QString projectId);
    // Replaces the project with the record's bytes (ProjectFormatError and no
    // change when they are not a video project), then relinks its media from
    // this account's link files, one by one, while the same account stays
    // signed in and no later open started.
    [[nodiscard]] QCoro::Task<> openProject(QString account, QString projectId, QByteArray bytes);
    // Starts releasing every loaded media and forgets them.
    void releaseResources();

    // ---- Media picking ----
    // A picture for the scene background, or (re)links the pending one.
    [[nodiscard]] QCoro::Task<> pickBackground();
    // A picture or video for the selected image or video screen.
    [[nodiscard]] QCoro::Task<> pickMedia();

    // ---- Selection ----
    int selectedId() const { return m_selectedId; }
    // The selected screen, or null.
    const ScreenConfig *current() const;
    void select(int id);
    int nextScreenId() const { return m_nextScreenId; }

    // ---- Panels' fields ----
    QString controlText(const QString &key) const { return m_controls.value(key); }
    // The user typed into a field (nothing else changes).
    void setControlText(const QString &key, const QString &text) { m_controls[key] = text; }
    // Writes the scene and the selected screen into the fields.
    void syncControls();
    // One undo step per field edited in a row.
    void beginEdit(const QString &key);
    void endEdit() { m_editingKey.reset(); }
    const std::optional<QString> &editingKey() const { return m_editingKey; }

    // ---- Undo ----
    // Before every change of the scene: one snapshot, the oldest beyond 60
    // dropped, the redo history emptied.
    void checkpoint();
    void undo() { restore(true); }
    void redo() { restore(false); }
    bool canUndo() const { return !m_undo.isEmpty() && !m_exporting; }
    bool canRedo() const { return !m_redo.isEmpty() && !m_exporting; }
    qsizetype undoCount() const { return m_undo.size(); }
    qsizetype redoCount() const { return m_redo.size(); }
    // Replaces the scene in place as an edit (one undo step); for the panels.
    template <typename F>
    void edit(F &&change) {
        checkpoint();
        change(m_scene);
        touch();
    }

    // ---- The selected screen (the property panel) ----
    // A number typed into the field of `key` ("x", "y", "sw", "sh",
    // "rotation", "cols", "rows", "textSpeed", "border", "physicalW",
    // "physicalH", "annotationSize"): applied when finite (cols and rows:
    // 1–200, rounded, the mesh cleared), one undo step per run of edits.
    void setNumber(const QString &key, const QString &text);
    // The screen's text as typed, one undo step per run of edits.
    void setScreenText(const QString &text);
    // One undo step, then `change` on the selected screen.
    void editScreen(const std::function<void(ScreenConfig &)> &change);
    // The content kind; a picture or video of the other kind is dropped.
    void setContent(ContentKind content);
    // Font size ± delta within 1–200; nothing during a video export.
    void fontStep(double delta);
    // Corners, mesh, rotation and shape back to a plain plane.
    void resetShape();
    void clearAnnotations();

    // ---- Screens (the left panel) ----
    // A new screen centred on the canvas, 45 % × 25 % of it, on top and
    // selected; nothing at 8 screens.
    void addScreen();
    // A copy of the selected screen 40 px lower right, named "… 副本", on top
    // and selected; nothing at 8 screens or without a selection.
    void duplicateSelected();
    // Deletes the selected screen (one undo step); nothing without a selection.
    void deleteSelected();
    // Swaps the screen with its neighbour one step up (+1) or down (-1) the
    // paint order; nothing beyond either end.
    void moveLayer(int id, int delta);
    // Inline renaming of a screen in the list: refused during a video export
    // or a media read.
    void renameScreen(int id);
    bool renaming() const { return m_renaming.has_value(); }
    // The screen being renamed while it is still the same object in the scene.
    const ScreenConfig *renamingScreen() const;
    const QString &renameText() const { return m_renameText; }
    void setRenameText(const QString &text) { m_renameText = text; }
    // Ends the rename; unless cancelled, a trimmed, non-empty, new name is
    // stored as one undo step.
    void finishRename(bool cancel = false);
    // Applies the "canvasW" × "canvasH" fields: whole numbers, 320–3840 ×
    // 240–3840; screens and annotations scale with the canvas. Refused with a
    // notice otherwise.
    void applyCanvasSize();
    void setBackgroundColor(Argb color);
    void removeBackground();
    void setBackgroundFit(const std::optional<Fit> &fit);
    void setBackgroundZoom(double zoom);
    void setBackgroundBrightness(double brightness);
    // Moves the selected screen by (dx, dy) scene px as one undo step.
    void nudge(double dx, double dy);

    // ---- Preview clock ----
    bool isActive() const { return m_active; }
    // The tool is shown (the ticker runs) or hidden (it stops; the time stays).
    void setActive(bool active);
    bool tickerRunning() const;
    // The ticker's callback: microseconds since it started.
    void tick(qint64 elapsedMicroseconds);
    double time() const { return m_time; }
    bool playing() const { return m_playing; }
    // Flips play/pause with its notice.
    void togglePlaying();

    // ---- Canvas ----
    const QString &zoom() const { return m_zoom; }
    void setZoom(const std::optional<QString> &zoom);  // none: "fit"
    // The canvas scale for an area of A × B: fit, else the zoom percent.
    double canvasScale(double areaWidth, double areaHeight) const;
    bool freeTransform() const { return m_freeTransform; }
    void setFreeTransform(bool on);
    bool showHandles() const { return m_showHandles; }
    void setShowHandles(bool on);
    const std::optional<AnnotationMode> &annotationMode() const { return m_annotationMode; }
    void setAnnotationMode(std::optional<AnnotationMode> mode);
    const std::optional<CanvasDrag> &drag() const { return m_drag; }
    // The handles of the selected screen (computed once per change).
    const QList<Handle> &handles() const;
    // Pointer input in scene px; `scale` is the canvas scale. pointerDown
    // answers whether the press was taken (the canvas then takes the focus).
    bool pointerDown(QPointF point, Qt::MouseButtons buttons, double scale);
    void pointerMove(QPointF point, bool shift);
    void pointerUp();

    // ---- Keyboard ----
    const EditShortcuts &shortcuts() const { return m_shortcuts; }
    void setShortcuts(const EditShortcuts &shortcuts) { m_shortcuts = shortcuts; }
    // The workspace's key map; true when the key was handled. `inTextField`:
    // an editable text field has the focus (it keeps its keys).
    bool keyPress(const EditorKey &key, bool inTextField);

    // ---- Export ----
    const QString &exportSize() const { return m_exportSize; }
    const QString &exportDuration() const { return m_exportDuration; }
    const QString &exportFormat() const { return m_exportFormat; }
    void setExportSize(const std::optional<QString> &size);
    void setExportDuration(const std::optional<QString> &duration);
    void setExportFormat(const std::optional<QString> &format);
    bool exporting() const { return m_exporting; }
    bool exportingPng() const { return m_exportingPng; }
    bool cancelRequested() const { return m_cancelRequested; }
    double exportProgress() const { return m_exportProgress; }
    // True when every media the scene uses is loaded; else shows why.
    bool assetsReady(const QString &action = QStringLiteral("导出"));
    // The scene at the preview time as PNG at the chosen size; none when the
    // encoder gives nothing.
    std::optional<QByteArray> scenePngBytes() const;
    [[nodiscard]] QCoro::Task<> exportPng();
    [[nodiscard]] QCoro::Task<> exportVideo();
    // Asks the running video export to stop; returns at once.
    void cancelExport();
    // Where the export name's time comes from (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // ---- Life cycle ----
    // The screen goes away: notices are dropped, the ticker stops, and code
    // after a wait of this editor no longer runs once the editor is gone.
    void dispose();
    bool mounted() const { return m_mounted; }
    // Incremented on every change of the model (not on ticks).
    quint64 revision() const { return m_revision; }

signals:
    // The model changed: panels refresh (once per turn), the canvas repaints.
    void changed();
    // A counted tick of the preview clock: the canvas repaints.
    void frame();
    // A notice for the user (the screen shows it as a toast).
    void notice(const QString &message, bool error);

private:
    void touch();
    void notify(const QString &message, bool error = false);
    void restore(bool undo);
    void setControl(const QString &key, const QString &text);
    QList<Handle> computeHandles() const;
    void pressAnnotation(QPointF point);
    void moveScreen(ScreenConfig &screen, QPointF point, bool shift);
    bool matchesUndoRedo(const EditorKey &key);
    struct DecodedMedia {
        MediaLink link;
        std::shared_ptr<MediaResource> resource;
    };
    [[nodiscard]] QCoro::Task<> pickAsset(std::function<void(Scene &, int)> apply, std::optional<int> oldId,
                                          MediaKind kind, std::function<bool()> stillValid);
    [[nodiscard]] QCoro::Task<DecodedMedia> decodeMedia(MediaEntry entry, MediaLink link) const;
    [[nodiscard]] static QCoro::Task<DecodedMedia> loadMedia(MediaEntry entry, MediaLink link);

    Scene m_scene;
    MediaResources m_resources;
    MediaTable m_media;
    QMap<QString, QString> m_controls;
    int m_selectedId = 1;
    int m_nextScreenId = 2;
    int m_pendingReads = 0;
    QMap<int, MediaLink> m_mediaLinks;
    int m_nextMediaId = 1;
    LocalMediaLinks m_linkStore;
    std::optional<QString> m_userId;
    std::optional<QString> m_linkedAccount;
    std::optional<QString> m_linkedProjectId;
    int m_openGeneration = 0;
    bool m_active = false;
    bool m_playing = true;
    bool m_freeTransform = false;
    bool m_showHandles = true;
    bool m_exporting = false;
    bool m_cancelRequested = false;
    bool m_exportingPng = false;
    QString m_zoom = QStringLiteral("fit");
    double m_time = 0;
    double m_lastTickMs = 0;
    bool m_firstTick = true;
    double m_exportProgress = 0;
    FrameTicker *m_ticker;
    std::optional<CanvasDrag> m_drag;
    std::optional<AnnotationMode> m_annotationMode;
    std::optional<quint64> m_renaming;  // identity of the screen whose name is edited
    QString m_renameText;
    QList<Scene> m_undo;
    QList<Scene> m_redo;
    std::optional<QString> m_editingKey;
    QString m_exportSize = QStringLiteral("1920");
    QString m_exportDuration = QStringLiteral("15");
    QString m_exportFormat = QStringLiteral("mp4");
    EditShortcuts m_shortcuts = defaultEditShortcuts();
    std::function<QDateTime()> m_clock;
    bool m_mounted = true;
    quint64 m_revision = 0;
    mutable std::optional<QList<Handle>> m_handles;
    TaskScope m_tasks;
};

}  // namespace effect
