#pragma once

// The quotation workspace's toolbar above the paper: "带入绘图" and, while a
// drawing is taken over, "手输尺寸" at the left; "刷新目录", "切换为新报价"
// while a saved quote is open, and the primary action at the right. The
// right group wraps below the left one when the bar is too narrow.
#include "app/widgets/workbench_bar.h"

#include <QPointer>

class AppButton;
class QuoteScreenState;
class TwoEndsRow;
class WorkbenchPrimaryAction;

class QuoteToolbar : public WorkbenchBar {
    Q_OBJECT
public:
    explicit QuoteToolbar(QuoteScreenState *state, QWidget *parent = nullptr);
    // Shows, hides and enables the controls as the state has it now.
    void refresh();

    AppButton *bringDrawingButton() const { return m_bringDrawing; }
    AppButton *typedSizeButton() const { return m_typedSize; }
    AppButton *refreshButton() const { return m_refresh; }
    AppButton *newQuoteButton() const { return m_detach; }
    WorkbenchPrimaryAction *primaryButton() const { return m_primary; }
    TwoEndsRow *row() const { return m_row; }

private:
    QPointer<QuoteScreenState> m_state;
    AppButton *m_bringDrawing;
    AppButton *m_typedSize;
    AppButton *m_refresh;
    AppButton *m_detach;
    WorkbenchPrimaryAction *m_primary;
    TwoEndsRow *m_row;
};
