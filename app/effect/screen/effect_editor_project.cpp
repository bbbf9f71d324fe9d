// Saving the project through the records panel and opening a saved one.
#include "app/effect/screen/effect_editor.h"

#include "app/effect/media_loader.h"

#include <QPointer>

#include <algorithm>

namespace effect {

// Puts the scene, the media list and the export settings into the encoded bytes, and pairs each
// media key with its local link beside them. The links are not set on the project; writeLinks
// stores them later, once the account and the project id are given.
EffectEditor::ProjectCapture EffectEditor::captureProject() const {
    VideoProject project;
    project.scene = m_scene;
    project.media = m_media;
    project.size = m_exportSize;
    project.duration = m_exportDuration;
    project.format = m_exportFormat;
    ProjectCapture capture;
    capture.bytes = project.encode();
    // An id with no list entry or no link gives no pair. A file that could not be loaded when the
    // project was opened therefore adds nothing here, though its entry is still encoded.
    for (int id : sceneMediaIds(m_scene)) {
        const MediaEntry *entry = m_media.find(id);
        const auto link = m_mediaLinks.constFind(id);
        if (entry && link != m_mediaLinks.constEnd()) capture.links.append({entry->key, *link});
    }
    return capture;
}

// Takes everything by value, because a coroutine outlives its caller's arguments, and it uses no
// editor state. The links are written one after another, so an exception leaves the later ones
// unwritten.
QCoro::Task<> EffectEditor::writeLinks(LocalMediaLinks store, QList<std::pair<QString, MediaLink>> links,
                                       QString account, QString projectId) {
    for (const auto &[key, link] : links) {
        auto write = store.write(account, projectId, key, link);
        co_await write;
    }
}

// Starts the releases without waiting for them and empties the map at once, so new resources can
// go in while the old ones are still being released.
void EffectEditor::releaseResources() {
    for (const auto &resource : std::as_const(m_resources))
        runDetached(releaseMedia(resource), "Could not release a media file: ");
    m_resources.clear();
}

// Works in two stages. The old project is replaced without a single wait, so nobody sees a mixture
// of the two; then the media files are linked and decoded one by one.
QCoro::Task<> EffectEditor::openProject(QString account, QString projectId, QByteArray bytes) {
    VideoProject project = VideoProject::decode(bytes);  // a bad record changes nothing
    // Must come before the loop below fills m_resources: media ids can repeat between projects,
    // and an insert would then overwrite a resource that was never released.
    releaseResources();
    associateProject(account, projectId);
    m_renaming.reset();
    m_scene = std::move(project.scene);
    m_media = std::move(project.media);
    m_mediaLinks.clear();
    m_exportSize = project.size;
    m_exportDuration = project.duration;
    m_exportFormat = project.format;
    m_selectedId = m_scene.screens.isEmpty() ? 0 : m_scene.screens.first().id;
    int lastScreen = 0;
    for (const ScreenConfig &screen : m_scene.screens)
        lastScreen = std::max(lastScreen, screen.id);
    // One above the highest id in use: ids 2 and 5 give 6. An empty list gives 1, which keeps 0
    // free to mean that nothing is selected.
    m_nextScreenId = lastScreen + 1;
    int lastMedia = 0;
    for (const MediaEntry &entry : m_media)
        lastMedia = std::max(lastMedia, entry.id);
    m_nextMediaId = lastMedia + 1;
    // The saved steps belong to the project just replaced; an undo must not bring its scene back.
    m_undo.clear();
    m_redo.clear();
    m_drag.reset();
    m_annotationMode.reset();
    m_editingKey.reset();
    m_time = 0;
    // Counts the opens in progress, not the files. While it is above zero, renaming does not start
    // and the screen disables the records panel.
    ++m_pendingReads;
    syncControls();
    touch();

    // Relinking belongs to this open and this account: a later open or
    // another account stops it at the next wait.
    const int generation = ++m_openGeneration;
    const QPointer<EffectEditor> self(this);
    auto current = [self, generation, account] {
        return self && self->m_mounted && self->m_openGeneration == generation && self->m_userId == account;
    };
    // Copies, because during a wait another open can replace the members or the editor can be
    // destroyed.
    const QList<MediaEntry> entries = m_media.entries();
    const LocalMediaLinks store = m_linkStore;
    std::exception_ptr failure;
    try {
        for (const MediaEntry &entry : entries) {
            if (!current()) break;
            try {
                auto read = store.read(account, projectId, entry.key);
                const std::optional<MediaLink> stored = co_await read;
                if (!current()) break;
                if (!stored) continue;
                auto decode = decodeMedia(entry, *stored);
                const DecodedMedia decoded = co_await decode;
                // The resource is not in m_resources yet, so no other code here would release it
                // if the loop just stopped.
                if (!current()) {
                    auto release = releaseMedia(decoded.resource);
                    co_await release;
                    break;
                }
                m_mediaLinks.insert(entry.id, decoded.link);
                m_resources.insert(entry.id, decoded.resource);
                touch();
                if (decoded.link != *stored) {
                    auto write = store.write(account, projectId, entry.key, decoded.link);
                    co_await write;  // a failed write leaves the media loaded for this run
                }
            } catch (const MediaError &) {
                // This media stays missing; the user can relink it.
            }
        }
    } catch (...) {
        // Kept until the count below has been lowered; thrown straight on, it would leave the
        // count raised. A MediaError never gets here, as it ends only its own entry.
        failure = std::current_exception();
    }
    // An open stopped early also passes here and lowers the count it raised. If the editor is
    // gone, no member may be touched.
    if (self) {
        m_pendingReads = std::max(0, m_pendingReads - 1);
        touch();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace effect
