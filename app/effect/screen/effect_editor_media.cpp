// The one road by which a media file enters the editor: the pick, a new or
// relinked media entry, the host's bookmark, the decode, and the install.
#include "app/effect/screen/effect_editor.h"

#include "app/effect/media_loader.h"
#include "app/effect/video_export.h"
#include "app/services/cloud_project.h"
#include "app/services/desktop_dialogs.h"

#include <QFileInfo>
#include <QPointer>

namespace effect {

// Both picks run through one coroutine: it asks for a file, captures a link to it, decodes it and
// stores resource, entry and link under one media id. The callers supply only how the id is put
// into the scene and a test that the target is unchanged. An id that is known but not loaded is
// relinked under its old id and key, which needs no scene change and no undo step. The pending
// count guards the waits, and a QPointer tells afterwards whether the editor still exists.
bool EffectEditor::isPending(const std::optional<int> &id) const {
    return id && m_media.contains(*id) && !m_resources.contains(*id);
}

QCoro::Task<> EffectEditor::pickBackground() {
    const std::optional<int> old = m_scene.background;
    const quint64 scene = m_scene.identity.value();
    const QPointer<EffectEditor> self(this);
    auto apply = [](Scene &target, int id) { target.background = id; };
    // The target is the scene's identity together with the background id at the start; if either
    // differs after a wait, the pick is abandoned.
    auto stillValid = [self, scene, old] {
        return self && self->m_scene.identity.value() == scene && self->m_scene.background == old;
    };
    co_await pickAsset(apply, old, MediaKind::Image, stillValid);
}

QCoro::Task<> EffectEditor::pickMedia() {
    const ScreenConfig *screen = current();
    if (!screen || (screen->content != ContentKind::Image && screen->content != ContentKind::Video)) co_return;
    // The screen pointer may not survive the wait, so the screen is remembered by identity and
    // looked up again.
    const quint64 identity = screen->identity.value();
    const ContentKind content = screen->content;
    const std::optional<int> old = screen->resource;
    const QPointer<EffectEditor> self(this);
    auto apply = [identity](Scene &target, int id) {
        if (ScreenConfig *s = target.screenByIdentity(identity)) s->resource = id;
    };
    // The content is compared as well as the resource: an empty screen switched from picture to
    // video still has no resource, yet the picked picture no longer suits it.
    auto stillValid = [self, identity, content, old] {
        if (!self) return false;
        const ScreenConfig *s = self->m_scene.screenByIdentity(identity);
        return s && s->content == content && s->resource == old;
    };
    const MediaKind kind = content == ContentKind::Video ? MediaKind::Video : MediaKind::Image;
    co_await pickAsset(apply, old, kind, stillValid);
}

QCoro::Task<> EffectEditor::pickAsset(std::function<void(Scene &, int)> apply, std::optional<int> oldId, MediaKind kind,
                                      std::function<bool()> stillValid) {
    if (m_exporting || m_exportingPng || m_pendingReads > 0) co_return;
    const QPointer<EffectEditor> self(this);
    auto dialog = openMediaDialog(kind == MediaKind::Video);
    const std::optional<QString> path = co_await dialog;
    // The editor is checked first because the later tests read through it. The count is tested
    // again since another read may have begun while the dialog was open.
    if (!self || !path || !self->m_mounted || self->m_pendingReads > 0 || !stillValid()) co_return;

    MediaEntry entry;
    const bool relink = isPending(oldId);
    if (relink) {
        // The table's entry is reused whole, so whatever in the scene refers to this id shows the
        // file once it is loaded.
        entry = *m_media.find(*oldId);
    } else {
        // The number is used up even if the read fails later, so ids can have gaps.
        entry.id = m_nextMediaId++;
        entry.key = CloudProject::newId();
        entry.kind = kind;
        entry.name = mediaNameFromFileName(QFileInfo(*path).fileName());
    }
    ++m_pendingReads;
    touch();

    std::optional<DecodedMedia> decoded;
    bool unreadable = false;
    std::exception_ptr failure;
    try {
        auto capture = m_linkStore.capture(*path);
        const MediaLink link = co_await capture;
        // Capturing the link is a wait too, and decodeMedia is a member, so the editor must still
        // exist here.
        if (self) {
            auto decode = decodeMedia(entry, link);
            decoded = co_await decode;
        }
    } catch (const MediaError &) {
        // A MediaError ends in a fixed notice; other failures are kept and rethrown at the very
        // end.
        unreadable = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone, or the target changed while the file was read: nothing is installed.
    if (decoded && (!self || !self->m_mounted || !stillValid())) {
        // The resource is in no table yet, so it is released here; the reset then skips the
        // install below.
        auto release = releaseMedia(decoded->resource);
        co_await release;
        decoded.reset();
    }
    if (!self) co_return;
    if (decoded) {
        m_resources.insert(entry.id, decoded->resource);
        m_media.insert(entry);
        m_mediaLinks.insert(entry.id, decoded->link);
        if (!relink) {
            // The snapshot precedes the change, so undo brings back the scene without the new id.
            checkpoint();
            apply(m_scene, entry.id);
        }
        syncControls();
        touch();
        // The link is written at once only for a relink in a known record whose account is the
        // signed-in one.
        if (relink && m_linkedAccount && m_linkedAccount == m_userId && m_linkedProjectId) {
            try {
                auto write = m_linkStore.write(*m_linkedAccount, *m_linkedProjectId, entry.key, decoded->link);
                co_await write;
            } catch (const MediaError &) {
                // The media stays loaded; only the stored link is lacking.
                if (self) notify(QStringLiteral("素材已加载，本机关联保存失败。"), true);
            }
            if (!self) co_return;
        }
    }
    if (unreadable) notify(QStringLiteral("无法读取素材，请选择其他文件。"), true);
    // Held at 0 or above because setPendingReads can change the count during the waits.
    m_pendingReads = std::max(0, m_pendingReads - 1);
    touch();
    // Rethrown only after the count is lowered and the panels are told, so the failure does not
    // leave the editor busy.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<EffectEditor::DecodedMedia> EffectEditor::decodeMedia(MediaEntry entry, MediaLink link) const {
    // A plain lambda handing over a member coroutine: no captures live in a coroutine frame.
    std::function<QCoro::Task<DecodedMedia>(MediaLink)> action = [entry](MediaLink opened) {
        return loadMedia(entry, std::move(opened));
    };
    // The action receives the link as opened by the store, and it is that link which returns with
    // the resource and ends up in m_mediaLinks.
    auto task = m_linkStore.withFile<DecodedMedia>(std::move(link), std::move(action));
    DecodedMedia decoded = co_await task;
    co_return decoded;
}

// Parameters are taken by value so that the coroutine frame owns them across its waits.
QCoro::Task<EffectEditor::DecodedMedia> EffectEditor::loadMedia(MediaEntry entry, MediaLink link) {
    auto resource = std::make_shared<MediaResource>(entry.id, entry.kind, entry.name, link.path);
    std::exception_ptr failure;
    try {
        if (entry.kind == MediaKind::Image) {
            auto load = loadImageResource(resource);
            co_await load;
        } else {
            auto prepare = prepareVideo(resource);
            co_await prepare;
        }
    } catch (...) {
        // C++ allows no co_await inside a handler, so the exception is kept and the release is
        // awaited after the block.
        failure = std::current_exception();
    }
    if (failure) {
        // A partly loaded resource is released before the caller sees the original failure.
        auto release = releaseMedia(resource);
        co_await release;
        std::rethrow_exception(failure);
    }
    co_return DecodedMedia{std::move(link), std::move(resource)};
}

}  // namespace effect
