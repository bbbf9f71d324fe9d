#pragma once

// The left panel "整体配置" of the video tool: the scene's background colour,
// the canvas size and the list of LED screens (paint order, selection, inline
// renaming, layers, add, duplicate and delete). It shows the editor state
// and forwards the user's input; it refreshes on the editor's changes.
#include "app/widgets/app_button.h"

#include <QPointer>
#include <QWidget>

class AppIconButton;
class AppLabel;
class ColorField;
class NumberField;
class QLineEdit;
class QVBoxLayout;
class SelectField;
class SideButton;
class SliderRow;

namespace effect {

class EffectEditor;

// The button of one row: a double press or F2 starts renaming.
class LedPanelRowButton : public AppButton {
    Q_OBJECT
public:
    using AppButton::AppButton;

signals:
    void renameRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// One LED screen in the list.
class LedPanelRow : public QWidget {
    Q_OBJECT
public:
    LedPanelRow(EffectEditor *editor, int id, QWidget *parent = nullptr);

    int screenId() const { return m_id; }
    LedPanelRowButton *button() const { return m_button; }
    AppIconButton *upButton() const { return m_up; }
    AppIconButton *downButton() const { return m_down; }
    // The inline name field while this screen is renamed, else null.
    QLineEdit *nameField() const { return m_nameField; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeNameField();

    QPointer<EffectEditor> m_editor;
    int m_id;
    LedPanelRowButton *m_button;
    AppIconButton *m_up;
    AppIconButton *m_down;
    QLineEdit *m_nameField = nullptr;
};

class SceneSidebar : public QWidget {
    Q_OBJECT
public:
    explicit SceneSidebar(EffectEditor *editor, QWidget *parent = nullptr);
    void refresh();

    ColorField *backgroundColor() const { return m_color; }
    SideButton *backgroundButton() const { return m_pickBackground; }
    // Only while the scene has a background entry.
    AppIconButton *removeBackground() const { return m_removeBackground; }
    AppLabel *backgroundHint() const { return m_backgroundHint; }
    QWidget *backgroundControls() const { return m_backgroundControls; }
    SelectField *backgroundFit() const { return m_fit; }
    SliderRow *backgroundZoom() const { return m_zoom; }
    SliderRow *backgroundBrightness() const { return m_brightness; }
    NumberField *canvasWidth() const { return m_width; }
    NumberField *canvasHeight() const { return m_height; }
    AppButton *applySize() const { return m_apply; }
    AppLabel *countLabel() const { return m_count; }
    QList<LedPanelRow *> rows() const { return m_rows; }
    SideButton *addButton() const { return m_add; }
    SideButton *duplicateButton() const { return m_duplicate; }
    SideButton *deleteButton() const { return m_delete; }

private:
    void refreshBackground();
    void rebuildRows();
    QString rowsSignature() const;

    QPointer<EffectEditor> m_editor;
    SideButton *m_pickBackground;
    AppIconButton *m_removeBackground;
    AppLabel *m_backgroundHint;
    QWidget *m_backgroundControls;
    SelectField *m_fit;
    SliderRow *m_zoom;
    SliderRow *m_brightness;
    ColorField *m_color;
    NumberField *m_width;
    NumberField *m_height;
    AppButton *m_apply;
    AppLabel *m_count;
    QVBoxLayout *m_list;
    QList<LedPanelRow *> m_rows;
    QString m_signature;
    SideButton *m_add;
    SideButton *m_duplicate;
    SideButton *m_delete;
};

}  // namespace effect
