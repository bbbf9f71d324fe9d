// One repaint of the video tool's canvas (scene, overlay and handles) in a
// 1440 × 900 canvas area: the default scene, and eight screens of a 200 × 200
// module grid in free transform (40,401 node handles and 402 mesh lines on the
// selected one). "tick" is the repaint of a counted tick (the model
// unchanged); "edit" a repaint after a change of the model (a drag step).
// Prints the median milliseconds of each. Build it in Release for figures.
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/scene_canvas.h"
#include "app/theme/app_fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace effect;

namespace {

double medianMs(int runs, const std::function<void()> &before, const std::function<void()> &paint) {
    std::vector<double> times;
    for (int i = 0; i < runs + 2; ++i) {
        before();
        QElapsedTimer timer;
        timer.start();
        paint();
        if (i >= 2) times.push_back(double(timer.nsecsElapsed()) / 1e6);  // the first runs warm caches up
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void measure(const char *name, EffectEditor &editor, int runs) {
    SceneCanvasArea area(&editor, nullptr);
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.resize(1440, 900);
    area.show();
    area.layout()->activate();
    area.refresh();
    SceneCanvas *canvas = area.canvas();
    QImage target(canvas->size(), QImage::Format_RGB32);
    auto paint = [&] {
        QPainter painter(&target);
        canvas->paintCanvas(painter);
    };
    double t = 0;
    const double tick = medianMs(runs, [&] { editor.tick(qint64((t += 0.04) * 1e6)); }, paint);
    // An arrow-key nudge changes the model: outline, mesh lines and handles are recomputed.
    const double edit = medianMs(runs, [&] { editor.nudge(1, 0); }, paint);
    std::printf("%-34s canvas %4d x %-4d  tick %7.1f ms  edit %7.1f ms\n", name, canvas->width(), canvas->height(),
                tick, edit);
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

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    registerAppFonts(QStringLiteral(ZELVANOR_SOURCE_DIR "/assets"));
    const int runs = 15;
    {
        EffectEditor editor;
        editor.setActive(true);
        measure("default scene", editor, runs);
    }
    {
        EffectEditor editor;
        editor.edit([](Scene &scene) { scene = gridScreens(); });
        editor.setFreeTransform(true);
        editor.setActive(true);
        measure("8 screens, 200 x 200, free", editor, runs);
    }
    {
        // The same with one node of each face moved: the renderer then maps
        // every face through its full module grid; that cost is the renderer's.
        EffectEditor editor;
        editor.edit([](Scene &scene) {
            scene = gridScreens();
            for (ScreenConfig &s : scene.screens)
                s.mesh.insert({100, 100}, {0.01, 0.02});
        });
        editor.setFreeTransform(true);
        editor.setActive(true);
        measure("8 warped screens, 200 x 200, free", editor, 3);
    }
    return 0;
}
