#pragma once

// Waiting in a coroutine for the next emission of a Qt signal:
//
//     const auto chosen = co_await nextEmission(dialog, &QDialog::finished);
//     if (!chosen) co_return std::nullopt;  // the dialog went away: cancelled
//
// The wait resumes on a later turn of the event loop with the signal's
// arguments (none: an empty tuple; one: that value; more: a tuple), or with
// nothing (std::nullopt) when the sender is destroyed first or is already
// null. Emissions before the wait starts are not seen: check the sender's
// own "done" state first. Given a time limit, the wait also resumes with
// nothing once the limit has passed without an emission.
//
// The wait listens through a receiver object of its own that dies with it.
// So an emission or a resumption still queued when the waiting coroutine is
// gone dies with that receiver instead of running on freed memory, and a
// second emission in the same turn finds nobody listening. QCoro's own
// signal wait has neither property in the version we build on, and it never
// resumes at all when its sender is destroyed.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace async_detail {

template <typename... Args>
struct EmissionValue {
    using type = std::tuple<std::remove_cvref_t<Args>...>;
};
template <typename Arg>
struct EmissionValue<Arg> {
    using type = std::remove_cvref_t<Arg>;
};

template <typename Signal>
struct SignalTraits;
template <typename Class, typename... Args>
struct SignalTraits<void (Class::*)(Args...)> {
    using Value = typename EmissionValue<Args...>::type;
};

}  // namespace async_detail

template <typename Sender, typename Signal>
class [[nodiscard]] NextEmission {
public:
    using Value = typename async_detail::SignalTraits<Signal>::Value;

    NextEmission(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> limit = std::nullopt)
        : m_sender(sender), m_signal(signal), m_limit(limit) {}
    // The connections point at this object: it stays where the coroutine
    // frame put it.
    NextEmission(const NextEmission &) = delete;
    NextEmission &operator=(const NextEmission &) = delete;
    ~NextEmission() = default;  // the receiver takes its connections and queued calls along

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting) {
        m_awaiting = awaiting;
        m_receiver = std::make_unique<QObject>();
        Sender *sender = m_sender.data();
        m_emitted = QObject::connect(sender, m_signal, m_receiver.get(),
                                     [this](const auto &...args) { arrive(Value(args...)); });
        m_destroyed = QObject::connect(sender, &QObject::destroyed, m_receiver.get(), [this] { arrive(std::nullopt); });
        if (m_limit) QTimer::singleShot(*m_limit, m_receiver.get(), [this] { arrive(std::nullopt); });
    }

    std::optional<Value> await_resume() { return std::move(m_value); }

private:
    void arrive(std::optional<Value> value) {
        if (m_arrived) return;  // a second call queued from another thread
        m_arrived = true;
        m_value = std::move(value);
        QObject::disconnect(m_emitted);
        QObject::disconnect(m_destroyed);
        // Resumed from the event loop, not from inside the emission (or the
        // sender's destructor); the coroutine may end this object there.
        QMetaObject::invokeMethod(
            m_receiver.get(), [this] { std::exchange(m_awaiting, nullptr).resume(); }, Qt::QueuedConnection);
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::optional<std::chrono::milliseconds> m_limit;
    std::coroutine_handle<> m_awaiting;
    std::unique_ptr<QObject> m_receiver;
    QMetaObject::Connection m_emitted;
    QMetaObject::Connection m_destroyed;
    std::optional<Value> m_value;
    bool m_arrived = false;
};

// The next emission of `signal` by `sender`; see above.
template <typename Sender, typename Signal>
NextEmission<Sender, Signal> nextEmission(Sender *sender, Signal signal) {
    return NextEmission<Sender, Signal>(sender, signal);
}

// The same, giving up with nothing after `limit`.
template <typename Sender, typename Signal>
NextEmission<Sender, Signal> nextEmission(Sender *sender, Signal signal, std::chrono::milliseconds limit) {
    return NextEmission<Sender, Signal>(sender, signal, limit);
}
