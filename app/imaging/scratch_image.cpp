#include "app/imaging/scratch_image.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace imaging {

namespace {

// What one thread keeps at most: the layers, masks and face pictures of a few
// screens at 1080p, or one screen on a large canvas. A larger picture is an
// ordinary one.
constexpr qsizetype kMaxKeptBytes = 64LL * 1024 * 1024;
constexpr std::size_t kMaxKeptBuffers = 16;
// A buffer serves a picture at most this many times smaller than itself.
constexpr qsizetype kMaxWaste = 2;

struct Buffer {
    std::unique_ptr<uchar[]> bytes;
    qsizetype capacity = 0;
};

// One thread's buffers. A picture may be let go of on another thread than
// the one that took it, hence the lock; it is held only to pick or file a
// buffer.
class BufferStore {
public:
    Buffer take(qsizetype bytes) {
        {
            const std::lock_guard lock(m_mutex);
            auto best = m_kept.end();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if (it->capacity >= bytes && it->capacity <= bytes * kMaxWaste &&
                    (best == m_kept.end() || it->capacity < best->capacity))
                    best = it;
            }
            if (best != m_kept.end()) {
                Buffer buffer = std::move(*best);
                m_kept.erase(best);
                m_keptBytes -= buffer.capacity;
                return buffer;
            }
        }
        // Room to grow by a little, so that a layer a pixel larger next time
        // still fits; pages of it never written cost nothing.
        const qsizetype capacity = bytes + bytes / 8;
        return {std::unique_ptr<uchar[]>(new (std::nothrow) uchar[std::size_t(capacity)]), capacity};
    }

    void give(Buffer buffer) {
        const std::lock_guard lock(m_mutex);
        if (!m_open || buffer.capacity > kMaxKeptBytes) return;
        m_keptBytes += buffer.capacity;
        m_kept.push_back(std::move(buffer));
        // The buffers given back longest ago go first.
        while (m_keptBytes > kMaxKeptBytes || m_kept.size() > kMaxKeptBuffers) {
            m_keptBytes -= m_kept.front().capacity;
            m_kept.erase(m_kept.begin());
        }
    }

    // The thread ends: buffers still out are freed when their pictures go.
    void close() {
        const std::lock_guard lock(m_mutex);
        m_open = false;
        m_kept.clear();
        m_keptBytes = 0;
    }

    void clear() {
        const std::lock_guard lock(m_mutex);
        m_kept.clear();
        m_keptBytes = 0;
    }

    qsizetype keptBytes() {
        const std::lock_guard lock(m_mutex);
        return m_keptBytes;
    }

private:
    std::mutex m_mutex;
    std::vector<Buffer> m_kept;
    qsizetype m_keptBytes = 0;
    bool m_open = true;
};

struct ThreadStore {
    std::shared_ptr<BufferStore> store = std::make_shared<BufferStore>();
    ThreadStore() = default;
    ThreadStore(const ThreadStore &) = delete;
    ThreadStore &operator=(const ThreadStore &) = delete;
    ~ThreadStore() { store->close(); }
};

thread_local ThreadStore t_store;

// What a picture's last copy hands back.
struct Loan {
    std::shared_ptr<BufferStore> store;
    Buffer buffer;
};

void giveBack(void *info) {
    const std::unique_ptr<Loan> loan(static_cast<Loan *>(info));
    loan->store->give(std::move(loan->buffer));
}

}  // namespace

QImage scratchImage(QSize size, QImage::Format format) {
    if (size.isEmpty()) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // QImage's own row layout: whole 32-bit words.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) >> 5) << 2;
    if (depth <= 0 || bytesPerLine <= 0 || size.height() > kMaxKeptBytes / bytesPerLine)
        return QImage(size, format);  // never kept: an ordinary picture, with QImage's own checks
    const std::shared_ptr<BufferStore> &store = t_store.store;
    auto loan = std::make_unique<Loan>(Loan{store, store->take(bytesPerLine * size.height())});
    if (!loan->buffer.bytes) return {};
    uchar *const bits = loan->buffer.bytes.get();
    QImage image(bits, size.width(), size.height(), bytesPerLine, format, &giveBack, loan.get());
    if (image.isNull()) return {};  // the loan, never handed over, frees the buffer
    // The picture's now: its last copy gives the buffer back.
    [[maybe_unused]] Loan *const handedOver = loan.release();
    return image;
}

qsizetype scratchBytesKept() { return t_store.store->keptBytes(); }

void releaseScratchImages() { t_store.store->clear(); }

}  // namespace imaging
