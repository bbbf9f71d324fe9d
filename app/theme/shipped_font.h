#pragma once

// The Chinese font the program ships ("NotoSansSC", a subset of Noto Sans SC),
// embedded once as a Qt resource and registered once per process. The UI, the
// video tool's scene texts and the drawing tool's PNG and PDF all set their
// Chinese text in it, so that no output depends on the fonts installed.
#include <QByteArray>
#include <QFont>
#include <QString>

namespace appfonts {

// Where the embedded font lives (a Qt resource path).
QString shippedFontPath();

// The bytes of assets/fonts/NotoSansSC-Subset.ttf as embedded, read once for
// the process; empty when the resource cannot be read.
QByteArray shippedFontBytes();

// Registers the embedded font with the font database, the first call only,
// and maps "Microsoft YaHei" (which Linux lacks) to Noto Sans CJK SC, then the
// shipped family. Needs a QGuiApplication; safe from any thread. Returns the
// family the font database reported, or an empty string when registering
// failed.
QString registerShippedFont();

// registerShippedFont(), but returns "NotoSansSC" even when registering failed
// so that callers still name the intended family.
QString ensureAppFonts();

// The label font: the shipped family first, the platform's default after it.
QFont labelFont();

}  // namespace appfonts
