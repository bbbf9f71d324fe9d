#pragma once

// The threads for leaf work: pieces of one picture (PNG strips, bands of a
// layer, lines of a blur) that wait for no task of ours. Qt's global pool is
// no place for them: a task there that waits for more tasks on that same pool
// hangs once every thread of it waits (QtConcurrent on Qt 6.4 does not run
// the waited-for work itself), and Qt's raster engine hands large fills to
// that pool and waits for them. So a task of the global pool may wait here
// only for pieces that do not paint (PNG strips).
class QThreadPool;

namespace imaging {

// One thread per core, created on first use.
QThreadPool *leafPool();

}  // namespace imaging
