#pragma once

// One test executable for the accounts: the account calls, the browser
// sign-in, the account rules and the account dialogs and menu. Each Qt Test
// class registers itself with REGISTER_TEST and main() runs them all.
#include "support/async_test.h"
#include "support/expect_cloud_error.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QString>

namespace accountstest {

// Where a screenshot goes: ZELVANOR_SHOT_DIR, else the temporary folder.
inline QString shotPath(const QString &name) { return testing::shotPath(QStringLiteral("account-shots"), name); }

}  // namespace accountstest
