#pragma once

// Drives a coroutine from a test without a nested event loop that could hang
// on a throw: start it, then poll `done` with QTRY_VERIFY.
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace testing {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            out->value = co_await task;
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    drive(std::move(task), out);
    return out;
}

// The message of a stored exception, for QCOMPARE on failures.
std::string errorText(const std::exception_ptr &error);

// The stored exception as an E, when it is one.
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

}  // namespace testing
