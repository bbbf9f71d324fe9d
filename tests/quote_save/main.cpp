// The quote save units: the fake service's quote store through the cloud
// client, the local draft, the save request and its answers, and the exports.
#include "support/test_registry.h"

#include <QApplication>

TEST_MAIN(QApplication)
