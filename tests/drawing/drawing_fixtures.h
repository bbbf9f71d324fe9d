/*
 * Helpers for the drawing tests: one turns a short text into drawing parameters, the others pick
 * operations out of a finished document. The text look-ups build on opsOf, which filters by type
 * and keeps the document's order. The pointers handed out are borrowed from the document, so its
 * operations must outlive them.
 */
#pragma once

#include "app/drawing/model.h"
#include "app/drawing/ops.h"

#include <QStringList>

#include <cmath>
#include <limits>
#include <vector>

namespace drawingtest {

using namespace drawing;

// Applies "field=value field=value ..." to the default parameters. Values
// "nan", "inf" and "absent" (vtubes only) are understood.
inline DrawParams paramsWith(const QString &changes) {
    DrawParams p;
    // Fields are split at spaces, so a value cannot contain one. Doubled spaces do no harm, and an
    // empty text gives the default parameters.
    for (const QString &change : changes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString field = change.section(QLatin1Char('='), 0, 0);
        const QString text = change.section(QLatin1Char('='), 1);
        double v = 0;
        if (text == QLatin1String("nan"))
            v = std::numeric_limits<double>::quiet_NaN();
        else if (text == QLatin1String("inf"))
            v = std::numeric_limits<double>::infinity();
        else
            v = text.toDouble();
        // Casting NaN, infinity or a value beyond int's range is undefined behaviour, so those
        // become 0. "cols=nan" gives 0 columns and "cols=2.9" gives 2.
        const int i = std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;
        // A field missing from this chain ends the program in qFatal, so a misspelt name cannot
        // pass as a test of the defaults. New parameters need a branch here.
        if (field == QLatin1String("preset"))
            p.preset = text;
        else if (field == QLatin1String("vertical"))
            p.vertical = v != 0;
        else if (field == QLatin1String("cols"))
            p.cols = i;
        else if (field == QLatin1String("rows"))
            p.rows = i;
        else if (field == QLatin1String("htubes"))
            p.htubes = i;
        else if (field == QLatin1String("vtubes"))
            p.vtubes = text == QLatin1String("absent") ? std::nullopt : std::optional<int>(i);
        else if (field == QLatin1String("modulesPerSupply"))
            p.modulesPerSupply = i;
        else if (field == QLatin1String("powerGroupColumns"))
            p.powerGroupColumns = i;
        else if (field == QLatin1String("gap"))
            p.gap = v;
        else if (field == QLatin1String("mw"))
            p.mw = v;
        else if (field == QLatin1String("mh"))
            p.mh = v;
        else if (field == QLatin1String("tubeW"))
            p.tubeW = v;
        else if (field == QLatin1String("tubeH"))
            p.tubeH = v;
        else if (field == QLatin1String("frameW"))
            p.frameW = v;
        else if (field == QLatin1String("frameH"))
            p.frameH = v;
        else if (field == QLatin1String("wt"))
            p.wt = v;
        else if (field == QLatin1String("wtFrame"))
            p.wtFrame = v;
        else if (field == QLatin1String("moduleWatts"))
            p.moduleWatts = v;
        else if (field == QLatin1String("supplyWatts"))
            p.supplyWatts = v;
        else if (field == QLatin1String("voltage"))
            p.voltage = v;
        else if (field == QLatin1String("loadPercent"))
            p.loadPercent = v;
        else
            qFatal("unknown field %s", qPrintable(field));
    }
    return p;
}

// The dynamic_cast also matches classes derived from Op.
template <typename Op>
std::vector<const Op *> opsOf(const DrawDoc &doc) {
    std::vector<const Op *> found;
    for (const auto &op : doc.ops) {
        if (const auto *typed = dynamic_cast<const Op *>(op.get())) found.push_back(typed);
    }
    return found;
}

inline QStringList textsOf(const DrawDoc &doc) {
    QStringList texts;
    for (const TextOp *t : opsOf<TextOp>(doc))
        texts << t->text;
    return texts;
}

// Returns the first match in document order, or null when there is none, so check the result
// before using it.
inline const TextOp *textStarting(const DrawDoc &doc, const QString &prefix) {
    for (const TextOp *t : opsOf<TextOp>(doc)) {
        if (t->text.startsWith(prefix)) return t;
    }
    return nullptr;
}

}  // namespace drawingtest
