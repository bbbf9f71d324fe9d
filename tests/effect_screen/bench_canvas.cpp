// One repaint of the video tool's canvas (scene, overlay and handles) in a
// 1440 × 900 canvas area: the default scene, the same with its screen curved,
// and eight screens of a 200 × 200 module grid in free transform (40,401 node
// handles and 402 mesh lines on the selected one), flat and with one node of
// each face moved. "tick" is the repaint of a counted tick (the model
// unchanged); "edit" a repaint after a change of the model (a drag step).
// Prints the median milliseconds of each, the warped against the flat repaint
// (their repaints alternate, so that a change of the machine's load weighs on
// both alike) and the peak memory. Build it in Release for figures.
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/scene_canvas.h"
#include "app/theme/app_fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace effect;

namespace {

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One canvas area over an editor, and the repaints timed on it.
class CanvasRun {
public:
    explicit CanvasRun(const std::function<void(EffectEditor &)> &setup) {
        setup(m_editor);
        m_editor.setActive(true);
        m_area = std::make_unique<SceneCanvasArea>(&m_editor, nullptr);
        m_area->setAttribute(Qt::WA_DontShowOnScreen);
        m_area->resize(1440, 900);
        m_area->show();
        m_area->layout()->activate();
        m_area->refresh();
        m_target = QImage(canvas()->size(), QImage::Format_RGB32);
    }

    SceneCanvas *canvas() const { return m_area->canvas(); }

    // A counted tick: the model unchanged.
    void tick(bool keep) {
        m_editor.tick(qint64((m_time += 0.04) * 1e6));
        time(keep ? &m_ticks : nullptr);
    }

    // An arrow-key nudge changes the model: outline, mesh lines and handles
    // are recomputed.
    void edit(bool keep) {
        m_editor.nudge(1, 0);
        time(keep ? &m_edits : nullptr);
    }

    double tickMs() const { return median(m_ticks); }
    double editMs() const { return median(m_edits); }

    void print(const char *name) const {
        std::printf("%-34s canvas %4d x %-4d  tick %7.1f ms  edit %7.1f ms\n", name, canvas()->width(),
                    canvas()->height(), tickMs(), editMs());
    }

private:
    void time(std::vector<double> *into) {
        QElapsedTimer timer;
        timer.start();
        {
            QPainter painter(&m_target);
            canvas()->paintCanvas(painter);
        }
        if (into) into->push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    EffectEditor m_editor;
    std::unique_ptr<SceneCanvasArea> m_area;
    QImage m_target;
    double m_time = 0;
    std::vector<double> m_ticks;
    std::vector<double> m_edits;
};

// The first repaints warm caches up and are not counted.
constexpr int kWarmUp = 2;

// Repaints of several runs in turn, so that they share the machine's load.
void measure(const std::vector<CanvasRun *> &runs, int rounds) {
    for (int i = 0; i < kWarmUp + rounds; ++i) {
        for (CanvasRun *run : runs)
            run->tick(i >= kWarmUp);
    }
    for (int i = 0; i < kWarmUp + rounds; ++i) {
        for (CanvasRun *run : runs)
            run->edit(i >= kWarmUp);
    }
}

Scene gridScreens() {
    Scene scene;
    scene.screens.clear();
    for (int i = 1; i <= 8; ++i) {
        ScreenConfig s = ScreenConfig::create(i);
        s.shape = Shape::Free;
        s.cols = kMaxGrid;
        s.rows = kMaxGrid;
        s.width = 420;
        s.height = 200;
        s.x = 60 + ((i - 1) % 4) * 460;
        s.y = 140 + ((i - 1) / 4) * 440;
        s.content = i % 2 ? ContentKind::Text : ContentKind::Bars;
        scene.screens.append(s);
    }
    return scene;
}

double peakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    registerAppFonts(QStringLiteral(ZELVANOR_SOURCE_DIR "/assets"));
    {
        CanvasRun plain([](EffectEditor &) {});
        // The default screen with its default 4 × 2 grid, curved: the usual
        // warped face, a few hundred large triangles.
        CanvasRun curved(
            [](EffectEditor &editor) { editor.edit([](Scene &scene) { scene.screens[0].shape = Shape::Curve; }); });
        measure({&plain, &curved}, 15);
        plain.print("default scene");
        curved.print("default scene, curved");
    }
    {
        CanvasRun flat([](EffectEditor &editor) {
            editor.edit([](Scene &scene) { scene = gridScreens(); });
            editor.setFreeTransform(true);
        });
        // The same with one node of each face moved: the renderer then maps
        // every face through its full module grid; that cost is the renderer's.
        CanvasRun warped([](EffectEditor &editor) {
            editor.edit([](Scene &scene) {
                scene = gridScreens();
                for (ScreenConfig &s : scene.screens)
                    s.mesh.insert({100, 100}, {0.01, 0.02});
            });
            editor.setFreeTransform(true);
        });
        measure({&flat, &warped}, 7);
        flat.print("8 screens, 200 x 200, free");
        warped.print("8 warped screens, 200 x 200, free");
        std::printf("%-34s %18s  tick %7.2f x   edit %7.2f x\n", "warped / flat", "", warped.tickMs() / flat.tickMs(),
                    warped.editMs() / flat.editMs());
    }
    std::printf("peak memory: %.1f MB\n", peakMemoryMb());
    return 0;
}
