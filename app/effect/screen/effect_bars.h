#pragma once

// The bars around the video tool's canvas: the preview toolbar at the top
// (undo, redo, play/pause, the canvas size and the zoom, then the records
// panel's save action) and the export bar at the bottom (resolution,
// duration, format, preview, PNG and video export).
#include "app/widgets/workbench_bar.h"
#include "app/widgets/workbench_export_bar.h"

#include <QPointer>

class AppButton;
class AppLabel;
class SelectField;
class WorkbenchBarButton;

namespace effect {

class EffectEditor;

class EffectPreviewToolbar : public WorkbenchBar {
    Q_OBJECT
public:
    // `saveAction` (may be null) stands at the right end.
    EffectPreviewToolbar(EffectEditor *editor, QWidget *saveAction, QWidget *parent = nullptr);
    void refresh();

    AppButton *undoButton() const { return m_undo; }
    AppButton *redoButton() const { return m_redo; }
    AppButton *playButton() const { return m_play; }
    AppLabel *sizeLabel() const { return m_size; }
    SelectField *zoomSelect() const { return m_zoom; }

private:
    QPointer<EffectEditor> m_editor;
    AppButton *m_undo;
    AppButton *m_redo;
    AppButton *m_play;
    AppLabel *m_size;
    SelectField *m_zoom;
};

class EffectExportBar : public WorkbenchExportBar {
    Q_OBJECT
public:
    explicit EffectExportBar(EffectEditor *editor, QWidget *parent = nullptr);
    void refresh();

    SelectField *sizeSelect() const { return m_size; }
    SelectField *durationSelect() const { return m_duration; }
    SelectField *formatSelect() const { return m_format; }
    AppButton *previewButton() const { return m_preview; }
    WorkbenchBarButton *pngButton() const { return m_png; }
    WorkbenchBarButton *videoButton() const { return m_video; }

signals:
    void previewRequested();
    void pngRequested();
    void videoRequested();

private:
    QPointer<EffectEditor> m_editor;
    SelectField *m_size;
    SelectField *m_duration;
    SelectField *m_format;
    AppButton *m_preview;
    WorkbenchBarButton *m_png;
    WorkbenchBarButton *m_video;
};

}  // namespace effect
