/*
 * Builds the kit's test objects by calling six factories that are only declared here, collects
 * them in that fixed order, and passes ownership of the whole list to the caller through unique
 * pointers.
 */
#include <QObject>

#include <memory>
#include <vector>

std::unique_ptr<QObject> makeWorkbenchTests();
std::unique_ptr<QObject> makeDialogTests();
std::unique_ptr<QObject> makeDialogFitTests();
std::unique_ptr<QObject> makeFormTests();
std::unique_ptr<QObject> makeBarTests();
std::unique_ptr<QObject> makeColorTests();

std::vector<std::unique_ptr<QObject>> makeKitTests() {
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(makeWorkbenchTests());
    tests.push_back(makeDialogTests());
    tests.push_back(makeDialogFitTests());
    tests.push_back(makeFormTests());
    tests.push_back(makeBarTests());
    tests.push_back(makeColorTests());
    return tests;
}
