#pragma once

// Checks on the outcome of a started cloud call (testing::start).
#include "app/services/cloud_error.h"
#include "support/async_test.h"

#include <QTest>

// Waits up to 10 s for the call to end.
#define AWAIT(outcome) QTRY_VERIFY_WITH_TIMEOUT((outcome)->done, 10000)

// The call failed with a CloudError of this HTTP status and code.
#define EXPECT_CLOUD_ERROR(outcome, wantStatus, wantCode)                                                              \
    do {                                                                                                               \
        auto cloudError = testing::failureAs<CloudError>((outcome)->error);                                            \
        QVERIFY2(cloudError.has_value(),                                                                               \
                 (outcome)->error ? testing::errorText((outcome)->error).c_str() : "no failure");                      \
        QCOMPARE(cloudError->status(), (wantStatus));                                                                  \
        QCOMPARE(cloudError->code(), QString(wantCode));                                                               \
    } while (false)
