/*
 * Rethrows a stored exception to read its message; a null pointer gives an empty string instead.
 */
#include "support/async_test.h"

#include <stdexcept>

namespace testing {

std::string errorText(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace testing
