/*
 * Starts the desktop tests without setting a scale factor itself.
 */
#include "desktop_test_app.h"

int main(int argc, char **argv) { return runDesktopTests(argc, argv); }
