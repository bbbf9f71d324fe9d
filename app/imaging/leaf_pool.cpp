/*
 * Hands every caller the same lazily built thread pool.
 */
#include "app/imaging/leaf_pool.h"

#include <QThreadPool>

namespace imaging {

QThreadPool *leafPool() {
    // Concurrent first calls still construct one pool; callers must not delete it.
    static QThreadPool pool;
    return &pool;
}

}  // namespace imaging
