/*
 * Stands in for the host's FFmpeg and turns plain coordinates into Qt mouse events. A test
 * installs the double before it starts an export and then inspects what execute() recorded. With
 * hold set, that coroutine parks on the gate's signal, and both release() and cancelAll() wake it
 * through the same signal; a flag tells the two apart. The pointer helpers deliver through
 * sendEvent(), so a test can check the model on the next line.
 */
#pragma once

// Shared by the editor tests: an FFmpeg that writes a small file instead of
// encoding (and can hold its answer until cancelled or released), the screen
// made active, and pointer events with fractional positions.
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/effect_screen.h"
#include "app/services/host_plugins.h"

#include <QCoroSignal>
#include <QFile>
#include <QMouseEvent>
#include <QObject>
#include <QTest>

#include <memory>

namespace editortest {

class FfmpegGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class FakeFfmpeg : public FfmpegBridge {
public:
    QList<QStringList> runs;
    bool hold = false;  // answer only after release() or cancelAll()
    bool waiting = false;
    int cancels = 0;
    std::shared_ptr<FfmpegGate> gate = std::make_shared<FfmpegGate>();

    void release() { emit gate->opened(); }

    QCoro::Task<FfmpegRun> execute(QStringList arguments) override {
        runs.append(arguments);
        // The coroutine keeps its own reference to the gate, so the awaited sender stays alive
        // while the run is parked.
        std::shared_ptr<FfmpegGate> held = gate;
        if (hold) {
            waiting = true;
            co_await qCoro(held.get(), &FfmpegGate::opened);
            waiting = false;
        }
        if (m_cancelled) {
            m_cancelled = false;
            co_return FfmpegRun{255, {QStringLiteral("Exiting normally, received signal 15.")}};
        }
        QFile out(arguments.last());
        if (!out.open(QIODevice::WriteOnly) || out.write("fake video") < 0) co_return FfmpegRun{1, {}};
        co_return FfmpegRun{0, {}};
    }

    void cancelAll() override {
        ++cancels;
        // Without a parked run the flag stays clear, or the next execute() would report a
        // cancellation. It is set before release(), since the signal may resume execute() at once.
        if (!waiting) return;
        m_cancelled = true;
        release();
    }

private:
    bool m_cancelled = false;
};

inline std::shared_ptr<FakeFfmpeg> installFakeFfmpeg() {
    auto fake = std::make_shared<FakeFfmpeg>();
    // The plugins are copied and only ffmpeg is replaced, so the others stay registered.
    HostPlugins plugins = hostPlugins();
    plugins.ffmpeg = fake;
    registerHostPlugins(plugins);
    return fake;
}

inline void activate(EffectScreen &screen, EditShortcuts shortcuts = defaultEditShortcuts()) {
    ToolScreenConfig config;
    config.active = true;
    config.editShortcuts = shortcuts;
    screen.configure(config);
}

// A mouse event at a fractional position in `widget`'s coordinates.
inline void sendMouse(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

inline void press(QWidget *w, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonPress, at, button, button);
}
inline void move(QWidget *w, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
    // A drag move names no button as its cause but reports the left one as held.
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, modifiers);
}
inline void release(QWidget *w, QPointF at) {
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

}  // namespace editortest
