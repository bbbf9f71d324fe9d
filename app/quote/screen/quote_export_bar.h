#pragma once

// The bottom bar of the quotation tool, "导出报价": the receiver-card
// diagram, the saved quote's Excel file and the paper as a picture. Each
// button is enabled exactly while its action is available, and otherwise
// explains why on press.
#include "app/widgets/workbench_export_bar.h"

#include <QPointer>

class QuoteScreenState;
class WorkbenchBarButton;

class QuoteExportBar : public WorkbenchExportBar {
    Q_OBJECT
public:
    // `dialogs` hosts the receiver dialog.
    QuoteExportBar(QuoteScreenState *state, QWidget *dialogs, QWidget *parent = nullptr);

    void refresh();

    WorkbenchBarButton *receiversButton() const { return m_receivers; }
    WorkbenchBarButton *excelButton() const { return m_excel; }
    WorkbenchBarButton *imageButton() const { return m_image; }

private:
    void showReceivers();

    QPointer<QuoteScreenState> m_state;
    QPointer<QWidget> m_dialogs;
    WorkbenchBarButton *m_receivers;
    WorkbenchBarButton *m_excel;
    WorkbenchBarButton *m_image;
};
