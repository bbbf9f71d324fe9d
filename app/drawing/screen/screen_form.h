#pragma once

// The drawing form: mounting tabs, module preset, grid, border, the power
// section and the advanced section, and the last generation's error. It
// shows the controller's texts and forwards only the user's edits.
#include <QMap>
#include <QPointer>
#include <QWidget>

class AppAccordion;
class AppLabel;
class NumberField;
class SelectField;
class WorkbenchChoiceTabs;

namespace drawing {

class DrawingController;

class DrawingForm : public QWidget {
    Q_OBJECT
public:
    explicit DrawingForm(DrawingController *controller, QWidget *parent = nullptr);

    // Shows the controller's state; texts are set only where they differ.
    void refresh();

    NumberField *field(const QString &key) const { return m_fields.value(key); }
    SelectField *presetSelect() const { return m_preset; }
    WorkbenchChoiceTabs *mountingTabs() const { return m_mounting; }
    AppAccordion *powerSection() const { return m_power; }
    AppAccordion *advancedSection() const { return m_advanced; }
    // The error line under the form (hidden without an error).
    AppLabel *errorLine() const { return m_error; }

private:
    NumberField *makeField(const QString &key, const QString &label, const QString &unit = {},
                           const QString &description = {}, std::optional<double> min = std::nullopt,
                           std::optional<double> max = std::nullopt);

    QPointer<DrawingController> m_controller;
    QMap<QString, NumberField *> m_fields;
    SelectField *m_preset = nullptr;
    WorkbenchChoiceTabs *m_mounting = nullptr;
    AppAccordion *m_power = nullptr;
    AppAccordion *m_advanced = nullptr;
    AppLabel *m_error = nullptr;
};

}  // namespace drawing
