#pragma once

// The fonts the program ships, registered once per process. Shared by every
// area that draws text into pictures (scene labels, exports); it lives here
// until a common home for it exists.
#include <QFont>
#include <QString>

namespace appfonts {

// Registers the embedded "NotoSansSC" subset with the font database and maps
// "Microsoft YaHei" (which Linux lacks) to Noto Sans CJK SC, then the subset.
// Needs a QGuiApplication. Safe to call often and from any thread; returns the
// registered family ("NotoSansSC"), or that name even when registering failed
// so that callers still name the intended family.
QString ensureAppFonts();

// The label font: the shipped family first, the platform's default after it.
QFont labelFont();

// The bytes of assets/fonts/NotoSansSC-Subset.ttf, as embedded.
QByteArray labelFontBytes();

}  // namespace appfonts
