#include "app/widgets/choice_button.h"

ChoiceButton::ChoiceButton(ChoiceButtonConfig config, QWidget *parent) : AppButton({}, parent) {
    applyChoice(std::move(config));
}

void ChoiceButton::applyChoice(ChoiceButtonConfig config) {
    m_choice = std::move(config);
    AppButton::Config c;
    c.label = m_choice.label;
    c.variant = m_choice.selected ? ButtonVariant::Secondary : ButtonVariant::Ghost;
    c.size = ButtonSize::Small;
    c.onPressed = m_choice.onPressed;
    // One line always: squeezed, the padding goes first; the label is cut
    // only when even that is not enough.
    c.compactPadding = 4;
    c.selected = m_choice.selected;
    c.primaryLabel = m_choice.selected;
    applyConfig(std::move(c));
}
