#pragma once

// The right-hand inspector of the video tool: the tabs "屏体设置" (position and
// shape, content, border and shadow of the selected LED screen) and "标注设置"
// (its dimension labels, and the free annotations of the scene). Every
// control is made once; a refresh shows the editor state in them and shows
// only the controls that apply, so a field being edited is never replaced.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;
class WorkbenchChoiceTabs;

namespace effect {

class EffectEditor;

class LedPanelInspector : public QWidget {
    Q_OBJECT
public:
    explicit LedPanelInspector(EffectEditor *editor, QWidget *parent = nullptr);
    void refresh();

    WorkbenchChoiceTabs *tabs() const { return m_tabs; }
    QWidget *screenTab() const { return m_screenTab; }
    QWidget *annotationTab() const { return m_annotationTab; }
    // A control by its label (tests, screenshots), or null.
    QWidget *control(const QString &label) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Binding {
        QWidget *widget;
        std::function<bool()> shown;    // empty: always
        std::function<void()> refresh;  // shows the state; empty: nothing
    };
    void bind(QWidget *widget, std::function<bool()> shown, std::function<void()> refresh = {});
    QScrollArea *tab(QWidget *content);
    void buildShapeSection(QVBoxLayout *column);
    void buildContentSection(QVBoxLayout *column);
    void buildContentChoice(QVBoxLayout *column);
    void buildMediaControls(QVBoxLayout *column);
    void buildTextControls(QVBoxLayout *column);
    void buildFontControls(QVBoxLayout *column);
    void buildPictureControls(QVBoxLayout *column);
    void buildBorderSection(QVBoxLayout *column);
    void buildDimensionSection(QVBoxLayout *column);
    void buildAnnotationSection(QVBoxLayout *column);

    QPointer<EffectEditor> m_editor;
    WorkbenchChoiceTabs *m_tabs;
    QWidget *m_screenTab;
    QWidget *m_annotationTab;
    QScrollArea *m_screenScroll;
    QScrollArea *m_annotationScroll;
    std::vector<Binding> m_bindings;
    QMap<QString, QWidget *> m_byLabel;
};

}  // namespace effect
