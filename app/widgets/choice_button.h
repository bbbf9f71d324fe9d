#pragma once

// A text button that shows whether it is the chosen one: the secondary style
// with its label in the primary colour when selected, the ghost style
// otherwise. It reports `selected` to assistive technology. The label stays
// on one line: a narrow button gives up its padding first.
#include "app/widgets/app_button.h"

struct ChoiceButtonConfig {
    QString label;
    bool selected = false;
    std::function<void()> onPressed;  // absent: disabled
};

class ChoiceButton : public AppButton {
    Q_OBJECT
public:
    using Config = ChoiceButtonConfig;

    explicit ChoiceButton(ChoiceButtonConfig config, QWidget *parent = nullptr);
    void applyChoice(ChoiceButtonConfig config);
    const ChoiceButtonConfig &choice() const { return m_choice; }

private:
    ChoiceButtonConfig m_choice;
};
