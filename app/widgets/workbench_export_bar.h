#pragma once

// The bottom export bar: a heading and the export actions pushed to the two
// ends, 16 apart on one line; when too narrow, the actions wrap below the
// heading, 8 lower.
#include "app/widgets/workbench_bar.h"

class InlineControls;
class SectionHeading;

struct WorkbenchExportBarConfig {
    QString title;
    QList<QWidget *> actions;  // taken over
};

class WorkbenchExportBar : public WorkbenchBar {
    Q_OBJECT
public:
    using Config = WorkbenchExportBarConfig;

    explicit WorkbenchExportBar(WorkbenchExportBarConfig config, QWidget *parent = nullptr);
    void applyExport(WorkbenchExportBarConfig config);

    SectionHeading *heading() const;
    InlineControls *actionsRow() const;
    // Whether the actions stand below the heading now.
    bool isWrapped() const;
};
