#pragma once

// Pictures for work that is done again and again on a thread (the layers and
// face pictures of every rendered frame). A fresh picture of a few megabytes
// costs a page fault per 4 KB each time it is first written, and the C
// library hands such blocks straight back to the system when they are freed,
// so a thread that renders frame after frame spends much of its time in the
// kernel. These pictures come from buffers the thread used before.
#include <QImage>
#include <QSize>

namespace imaging {

// A picture of `size` and `format` whose pixels are not initialised (as with
// QImage's own constructor: a buffer used before still holds its old pixels),
// on a buffer this thread gave back before when one fits. It is an ordinary
// QImage, and copies of it share its pixels as usual: the buffer goes back to
// the thread that took it only once its last copy is gone, so a caller that
// keeps one keeps its pixels. The rows are as QImage lays them out; a null
// image for an empty size or when there is no memory. A thread keeps a few
// buffers, of a bounded total size, until it ends.
QImage scratchImage(QSize size, QImage::Format format);

// How many bytes of buffers the calling thread keeps for later pictures.
qsizetype scratchBytesKept();

// Frees the buffers the calling thread keeps (pictures still out keep
// theirs): for a thread of a shared pool whose run of work is over.
void releaseScratchImages();

}  // namespace imaging
