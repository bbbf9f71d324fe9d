#pragma once

// One test executable for the cloud records, several Qt Test classes: each
// class registers itself with REGISTER_TEST and main() runs them all.
#include "support/async_test.h"
#include "support/expect_cloud_error.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace recordstest {

// Grabs `widget` to <ZELVANOR_SHOT_DIR, else the temp folder's records-shots>/<name>.png.
inline QImage shot(QWidget *widget, const QString &name) {
    return testing::shot(widget, QStringLiteral("records-shots"), name);
}

inline constexpr qint64 kStart = 1'750'000'000'000;  // the fake clocks' start, ms since the epoch
inline constexpr qint64 kHour = 3'600'000;

}  // namespace recordstest
