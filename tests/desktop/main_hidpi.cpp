// The desktop dialogs on a screen of device pixel ratio 2: the scale is set
// before the application exists, as a user's QT_SCALE_FACTOR would be.
#include "desktop_test_app.h"

int main(int argc, char **argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    return runDesktopTests(argc, argv);
}
