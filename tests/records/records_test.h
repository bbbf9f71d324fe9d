#pragma once

// One test executable for the cloud records, several Qt Test classes: each
// class registers itself here and main() runs them all.
#include "app/services/cloud_error.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace recordstest {

using Factory = std::function<std::unique_ptr<QObject>()>;
std::vector<Factory> &registry();

template <typename T>
struct Register {
    Register() { registry().push_back([] { return std::make_unique<T>(); }); }
};

template <typename E>
std::optional<E> failureAs(const std::exception_ptr &error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Grabs `widget` to <ZELVANOR_SHOT_DIR or the temp folder>/records-shots/<name>.png.
QImage shot(QWidget *widget, const QString &name);

// The first descendant of `root` of type T whose accessible name is `name`.
template <typename T = QWidget>
T *findByAccessibleName(QWidget *root, const QString &name) {
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

inline constexpr qint64 kStart = 1'750'000'000'000;  // the fake clocks' start, ms since the epoch
inline constexpr qint64 kHour = 3'600'000;

}  // namespace recordstest

#define RECORDS_TEST(Class) static recordstest::Register<Class> register_##Class;

#define AWAIT(outcome) QTRY_VERIFY_WITH_TIMEOUT((outcome)->done, 10000)
#define EXPECT_CLOUD_ERROR(outcome, wantStatus, wantCode)                                              \
    do {                                                                                              \
        auto cloudError = recordstest::failureAs<CloudError>((outcome)->error);                       \
        QVERIFY2(cloudError.has_value(), (outcome)->error ? testing::errorText((outcome)->error).c_str() \
                                                          : "no failure");                            \
        QCOMPARE(cloudError->status(), (wantStatus));                                                 \
        QCOMPARE(cloudError->code(), QString(wantCode));                                              \
    } while (false)
