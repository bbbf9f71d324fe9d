#pragma once

// The screen-settings form: the type tabs and the size (or the locked grid
// of a taken-over drawing), the module selects, the device brands, the
// control mode and load tier, the three equipment items and the
// accessories. It shows what the state holds after each refresh() and hands
// every user change to the state; a control is enabled only while the state
// allows edits.
#include <QMap>
#include <QWidget>

class AppLabel;
class AppTextField;
class FieldGridLayout;
class MultiSelectField;
class QBoxLayout;
class QuoteScreenState;
class SelectField;
class WorkbenchChoiceTabs;

class QuoteSettingsForm : public QWidget {
    Q_OBJECT
public:
    // Tabs and sizes stand side by side from this width of the form.
    static constexpr int kSideBySideWidth = 780;

    explicit QuoteSettingsForm(QuoteScreenState *state, QWidget *parent = nullptr);

    void refresh();

    WorkbenchChoiceTabs *typeTabs() const { return m_tabs; }
    AppTextField *widthField() const { return m_width; }
    AppTextField *heightField() const { return m_height; }
    AppLabel *lockedGrid() const { return m_locked; }
    SelectField *select(const QString &label) const;
    MultiSelectField *accessoryField() const { return m_accessories; }
    FieldGridLayout *moduleGrid() const { return m_moduleGrid; }
    FieldGridLayout *equipmentGrid() const { return m_equipmentGrid; }
    bool tabsBesideSizes() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshTypeBlock(bool enabled);
    void refreshModules(bool enabled);
    void refreshDevices(bool enabled);
    void refreshEquipment(bool enabled);
    void arrangeTypeBlock();

    QuoteScreenState *m_state;
    QWidget *m_typeBlock;
    QBoxLayout *m_typeLayout;
    WorkbenchChoiceTabs *m_tabs;
    QWidget *m_sizes;
    AppTextField *m_width;
    AppTextField *m_height;
    AppLabel *m_locked;
    FieldGridLayout *m_moduleGrid;
    FieldGridLayout *m_equipmentGrid;
    QMap<QString, SelectField *> m_selects;  // by label
    MultiSelectField *m_accessories;
};
