#include "app/services/updater.h"

Updater &Updater::instance() {
    static Updater *updater = new Updater;
    return *updater;
}
