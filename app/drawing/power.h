#pragma once

// The power plan of a drawing model (how many supplies, which modules each
// one feeds) and the power view that draws it.
#include "app/drawing/model.h"
#include "app/drawing/ops.h"

#include <QList>
#include <QLineF>
#include <QString>

#include <vector>

namespace drawing {

// Modules are numbered row by row: row r (0 at the top), column c (0 at the
// left) has the index r × cols + c.
struct PowerInfo {
    std::vector<std::vector<int>> groups;  // one per supply, in wiring order
    int perSupply = 0;                     // modules per supply actually used
    double totalModuleWatts = 0;
    double totalSupplyWatts = 0;
    int bandCount = 0;
};

// Geometry of the power view, in drawing units.
struct PowerGrid {
    double cellW = 0;
    double cellH = 0;
    double gridW = 0;
    double gridH = 0;
    double pageW = 0;
    double pageH = 0;
    double left = 0;
    double top = 120;
};

struct PowerBranch {
    QString side;  // "upper", "left" or "right"
    std::vector<int> modules;
    double trunkX = 0;
    double tapX = 0;
    QStringList paths;  // route texts such as "M200.0 154.0 V138.0 H68.0 V144.0"
};

struct PowerLayout {
    double x = 0;  // centre of the supply symbol
    double y = 0;
    double w = 12;
    double h = 28;
    std::vector<PowerBranch> branches;
};

// Validates the power settings and groups the modules. Throws FormatError
// with the message of the first failing check.
PowerInfo computePower(const DrawModel &model);

PowerGrid powerGrid(const DrawModel &model);

// Splits one group into branches; trunkX, tapX and paths are left empty.
std::vector<PowerBranch> powerBranches(const std::vector<int> &group, int cols);

// Places the supply symbol of a group and routes its branches.
PowerLayout layoutPowerGroup(const DrawModel &model, const std::vector<int> &group);

// The straight segments of a route text: "M" x y moves, "V" y and "H" x draw
// from the current point; other tokens are skipped.
std::vector<QLineF> routeSegments(const QString &route);

// The power view. Throws FormatError as computePower does.
DrawDocPtr renderPower(const DrawModel &model);

}  // namespace drawing
