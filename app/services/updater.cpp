/*
 * Fetches an update manifest, compares its version with the current one, downloads the installer
 * and shows its folder to the user. check() fills m_latest, without which download() does nothing;
 * install() takes a path such as download() returns. Both network steps keep an UpdateTransfer in
 * their coroutine frame, give it a sink for the bytes and wait for its done signal, while m_busy
 * keeps them from overlapping. Results reach listeners through publish(). The updater may be
 * deleted during a wait, so each step checks a QPointer to itself before it touches members again.
 */
#include "app/services/updater.h"

#include "app/async/next_emission.h"
#include "app/build_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kMaxJsonDepth = 64;

// A failed step, with the text that follows the step's fixed prefix.
struct UpdateFailure {
    QString text;
};

// One GET: the body goes to `sink` chunk by chunk while the status is 200.
// The transfer fails when no answer's headers arrive within the connect
// limit, when no byte arrives within the inactivity limit, when the sink
// refuses a chunk, and when the body ends before its declared length.
class UpdateTransfer : public QObject {
    Q_OBJECT
public:
    // Returns a failure text to stop the transfer, else an empty text.
    using Sink = std::function<QString(const QByteArray &chunk, qint64 received, qint64 total)>;

    UpdateTransfer(const QUrl &url, const QByteArray &accept, std::chrono::milliseconds connectLimit,
                   std::chrono::milliseconds inactivityLimit, Sink sink)
        : m_sink(std::move(sink)) {
        QNetworkRequest request(url);
        // Redirects may move between https addresses, never down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Zero turns off Qt's own transfer timeout, so that the two timers below decide alone and
        // each gives its own failure text.
        request.setTransferTimeout(0);
        if (!accept.isEmpty()) request.setRawHeader("accept", accept);
        m_connect.setSingleShot(true);
        m_connect.setInterval(connectLimit);
        m_inactivity.setSingleShot(true);
        m_inactivity.setInterval(inactivityLimit);
        connect(&m_connect, &QTimer::timeout, this, [this] { fail(QStringLiteral("连接超时")); });
        connect(&m_inactivity, &QTimer::timeout, this, [this] { fail(QStringLiteral("传输超时")); });
        m_reply = m_manager.get(request);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_connect.stop(); });
        connect(m_reply, &QNetworkReply::readyRead, this, &UpdateTransfer::read);
        connect(m_reply, &QNetworkReply::finished, this, &UpdateTransfer::finish);
        m_connect.start();
        // Both timers run from the start. The headers stop the first, while each arriving chunk
        // restarts the second, so a long download may take any time as long as bytes keep coming.
        m_inactivity.start();
    }
    ~UpdateTransfer() override {
        if (m_reply && m_reply->isRunning()) {
            // abort() can emit finished at once, which would run finish() and emit done from an
            // object being destroyed; disconnecting first prevents that.
            m_reply->disconnect(this);
            m_reply->abort();
        }
    }

    bool isDone() const { return m_done; }
    // The answer's status, when one arrived.
    std::optional<int> status() const { return m_status; }
    // Set when the transfer failed for a reason other than the status.
    const QString &failure() const { return m_failure; }

signals:
    void done();

private:
    std::optional<int> statusNow() const {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    }
    // Gives -1 when no length was declared. The callers rely on this: -1 passes the manifest's
    // size test, yields no progress and skips the completeness test.
    qint64 declaredLength() const {
        bool ok = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        return ok ? length : -1;
    }
    void fail(const QString &reason) {
        if (m_done) return;
        // The reason first: abort() may finish the reply at once.
        if (m_failure.isEmpty()) m_failure = reason;
        // Aborting makes the reply finish, so a failure ends in finish() and its done signal like
        // every other outcome.
        if (m_reply && m_reply->isRunning()) m_reply->abort();
    }
    void read() {
        m_connect.stop();
        m_inactivity.start();
        // The bytes are taken out of the reply even when they are not wanted, so the body of an
        // error answer, or what arrives after a failure, is dropped here and does not reach the
        // sink.
        const QByteArray chunk = m_reply->readAll();
        if (statusNow() != 200 || !m_failure.isEmpty()) return;
        m_received += chunk.size();
        const QString refused = m_sink(chunk, m_received, declaredLength());
        if (!refused.isEmpty()) fail(refused);
    }
    void finish() {
        if (m_failure.isEmpty()) {
            // Bytes still buffered at the end must go through the sink before the length is
            // compared below. The sink can still refuse them, which sets m_failure and skips that
            // comparison.
            if (m_reply->bytesAvailable() > 0) read();
            m_status = statusNow();
        }
        // The timers are stopped after the last read, because read() starts the inactivity timer
        // again.
        m_connect.stop();
        m_inactivity.stop();
        // With status 200 the body must be whole: 600 bytes received of 1000 declared is a
        // failure. Without any status it is a network error. Another status, such as 404, leaves
        // m_failure empty, and the caller judges it through status().
        if (m_failure.isEmpty() && m_status == 200) {
            const qint64 length = declaredLength();
            if (m_reply->error() != QNetworkReply::NoError || (length >= 0 && m_received != length))
                m_failure = QStringLiteral("内容不完整（%1 字节）").arg(m_received);
        } else if (m_failure.isEmpty() && !m_status) {
            m_failure = QStringLiteral("网络错误：") + m_reply->errorString();
        }
        m_done = true;
        // The reply is still emitting its finished signal here, so it may not be deleted directly.
        m_reply->deleteLater();
        emit done();
    }

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_connect;
    QTimer m_inactivity;
    Sink m_sink;
    qint64 m_received = 0;
    std::optional<int> m_status;
    QString m_failure;
    bool m_done = false;
};

// False when the transfer went away before it ended: the step is cancelled.
QCoro::Task<bool> finished(UpdateTransfer *transfer) {
    // A signal that was already emitted cannot be awaited any more, so a transfer that has ended
    // must be recognised by its flag.
    if (transfer->isDone()) co_return true;
    const auto done = co_await nextEmission(transfer, &UpdateTransfer::done);
    co_return done.has_value();
}

// A member that is missing or null reads as empty; another type fails.
QString textMember(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw UpdateFailure{QStringLiteral("升级清单的 %1 不是文本").arg(QString::fromLatin1(key))};
    return QString::fromStdString(it->get<std::string>());
}

// A platform entry: an object (or absent) whose "downloadUrl" is text.
QString downloadUrlOf(const Json &manifest, const char *platform) {
    const auto it = manifest.find(platform);
    if (it == manifest.end() || it->is_null()) return {};
    if (!it->is_object())
        throw UpdateFailure{QStringLiteral("升级清单的 %1 不是对象").arg(QString::fromLatin1(platform))};
    return textMember(*it, "downloadUrl");
}

UpdateInfo parseManifest(const QByteArray &bytes) {
    // A byte order mark is not JSON text; the parser would skip it silently.
    if (bytes.startsWith("\xEF\xBB\xBF")) throw UpdateFailure{QStringLiteral("升级清单不是有效的 JSON")};
    // The decoded text is used only to detect invalid UTF-8; the parser below reads the raw bytes.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) throw UpdateFailure{QStringLiteral("升级清单不是有效的 UTF-8")};
    Json manifest;
    try {
        // The depth limit is enforced while parsing, before a deeply nested document is built.
        // UpdateFailure is not a Json::exception, so it passes the catch below with its own text.
        manifest = Json::parse(bytes.cbegin(), bytes.cend(), [](int depth, Json::parse_event_t, Json &) {
            if (depth > kMaxJsonDepth) throw UpdateFailure{QStringLiteral("升级清单嵌套过深")};
            return true;
        });
    } catch (const Json::exception &) {
        throw UpdateFailure{QStringLiteral("升级清单不是有效的 JSON")};
    }
    if (!manifest.is_object()) throw UpdateFailure{QStringLiteral("升级清单不是 JSON 对象")};
    UpdateInfo info;
    info.version = textMember(manifest, "version");
    info.notes = textMember(manifest, "notes");
    // The results of this and the next two calls are dropped on purpose: they only check types. A
    // manifest whose "windows" is a number is refused as a whole, although only the "linux"
    // address is used.
    textMember(manifest, "publishedAt");
    downloadUrlOf(manifest, "macos");
    downloadUrlOf(manifest, "windows");
    info.downloadUrl = downloadUrlOf(manifest, "linux");
    return info;
}

QString manifestSink(qint64 cap, QByteArray *body, const QByteArray &chunk, qint64 total) {
    // The declared length allows refusal at the first chunk; the running size covers answers that
    // declare none or too little. With a cap of 100, 80 bytes held and a chunk of 30 are refused
    // before anything is appended.
    if (total > cap || body->size() + chunk.size() > cap) return QStringLiteral("升级清单超过 %1 字节").arg(cap);
    body->append(chunk);
    return {};
}

std::array<int, 3> parseVersion(const QString &text) {
    // The build part and the pre-release part are cut off, so "1.2.3-beta+5" gives 1, 2, 3.
    // Missing or non-numeric pieces count as zero: "2.1" gives 2, 1, 0 and "v1.4" gives 0, 4, 0.
    QString core = text.section(QLatin1Char('+'), 0, 0).section(QLatin1Char('-'), 0, 0);
    const QStringList pieces = core.split(QLatin1Char('.'));
    std::array<int, 3> parts{0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces[i].toInt(&ok);
        parts[static_cast<size_t>(i)] = ok ? value : 0;
    }
    return parts;
}

bool isLoopback(const QString &host) {
    // Only a literal address parses here. A host name, "localhost" included, gives a null address
    // and is refused, and no name lookup takes place.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void warn(const char *what, const QString &text) { qWarning().noquote() << QString::fromLatin1(what) + text; }

}  // namespace

Updater &Updater::instance() {
    // The instance is made on first use and not destroyed at exit, so it does not depend on the
    // order in which static objects go away.
    static Updater *updater = new Updater;
    return *updater;
}

Updater::Updater(UpdaterOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {
    qRegisterMetaType<UpdateResult>();
    // Empty options are filled in once here, so the later steps can use the manifest address and
    // the opener without testing them.
    if (m_options.manifest.isEmpty()) m_options.manifest = QUrl(QString::fromLatin1(buildconfig::kUpdateManifest));
    if (!m_options.opener) m_options.opener = systemBrowserOpener();
}

Updater::~Updater() = default;

// This only silences the updater: a running transfer goes on and its coroutine still returns a
// value, but results are no longer published, including those already queued.
void Updater::dispose() { m_disposed = true; }

void Updater::publish(UpdateResult result) {
    if (m_disposed) return;
    // Listeners hear of it on a later turn, after the publishing call has
    // returned to its caller.
    QPointer<Updater> self(this);
    // The flag is tested again on delivery, since dispose() or deletion can come between queueing
    // and the later turn.
    QMetaObject::invokeMethod(
        this,
        [self, result] {
            if (self && !self->m_disposed) emit self->result(result);
        },
        Qt::QueuedConnection);
}

int Updater::compareVersion(const QString &a, const QString &b) {
    const auto first = parseVersion(a);
    const auto second = parseVersion(b);
    for (size_t i = 0; i < 3; ++i)
        if (first[i] != second[i]) return first[i] - second[i];
    return 0;
}

bool Updater::hasUpdate() const { return m_latest && compareVersion(m_latest->version, m_currentVersion) > 0; }

bool Updater::allowed(const QUrl &url) const {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return m_options.allowLoopbackHttp && url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

std::optional<QString> Updater::downloadFileName(const QString &version, const QUrl &address) {
    // The version comes from the manifest and becomes part of a file name, so path separators,
    // spaces, a leading dot and more than 64 characters are refused.
    static const QRegularExpression versionText(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z][0-9A-Za-z.+-]{0,63}")));
    if (!versionText.match(version).hasMatch()) return std::nullopt;
    static const QRegularExpression extensionText(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z]{1,16}")));
    // Only the last suffix of the address's path is used: version 1.4.0 with the path
    // /app/setup.deb gives "Zelvanor-Suite-Setup-1.4.0.deb". An unsuitable suffix is left out and
    // does not fail the download.
    const QString extension = QFileInfo(address.path()).suffix();
    QString name = QStringLiteral("Zelvanor-Suite-Setup-") + version;
    if (extensionText.match(extension).hasMatch()) name += QLatin1Char('.') + extension;
    return name;
}

QCoro::Task<std::optional<UpdateInfo>> Updater::check(bool report) {
    // While another check or a download runs, the caller gets the last known manifest, possibly
    // none, and nothing is published.
    if (m_busy) co_return m_latest;
    m_busy = true;
    QPointer<Updater> self(this);
    std::optional<UpdateInfo> info;
    QString failure;
    if (!allowed(m_options.manifest)) {
        failure = QStringLiteral("升级地址不是 https");
    } else {
        auto body = std::make_shared<QByteArray>();
        const qint64 cap = m_options.maxManifestBytes;
        UpdateTransfer transfer(m_options.manifest, "application/json", m_options.checkConnectLimit,
                                m_options.inactivityLimit, [body, cap](const QByteArray &chunk, qint64, qint64 total) {
                                    return manifestSink(cap, body.get(), chunk, total);
                                });
        const bool ended = co_await finished(&transfer);
        if (!ended)
            failure = QStringLiteral("已取消");
        else if (!transfer.failure().isEmpty())
            failure = transfer.failure();
        else if (transfer.status() != 200)
            failure = QStringLiteral("升级接口返回 %1").arg(transfer.status().value_or(0));
        else {
            try {
                info = parseManifest(*body);
            } catch (const UpdateFailure &e) {
                failure = e.text;
            }
        }
    }
    // Between the wait and this test only locals are used, because the updater may be gone by now.
    if (!self) co_return std::nullopt;
    m_busy = false;
    if (!info) {
        warn("[updater] check failed: ", failure);
        // `report` governs failures only; a successful check is published either way. A failed one
        // leaves m_latest as it was, so an earlier find can still be downloaded.
        if (report) publish({UpdateStatus::Error, std::nullopt, QStringLiteral("检查更新失败：") + failure});
        co_return std::nullopt;
    }
    m_latest = info;
    publish({hasUpdate() ? UpdateStatus::Update : UpdateStatus::Latest, info, {}});
    co_return info;
}

QCoro::Task<std::optional<QString>> Updater::download() {
    if (!m_latest || m_busy) co_return std::nullopt;
    m_busy = true;
    QPointer<Updater> self(this);
    // The copy lives in the coroutine frame, so the result published at the end describes the
    // release that was fetched.
    const UpdateInfo info = *m_latest;
    const QUrl address(info.downloadUrl);
    QString failure;
    QString path;
    const std::optional<QString> name = downloadFileName(info.version, address);
    if (!name) {
        failure = QStringLiteral("版本号 “%1” 不能用作文件名").arg(info.version.left(64));
    } else if (!allowed(address)) {
        failure = info.downloadUrl.isEmpty() ? QStringLiteral("升级清单没有本平台的下载地址")
                                             : QStringLiteral("下载地址不是 https");
    } else {
        const QString base = m_options.downloadFolder.isEmpty() ? QDir::tempPath() : m_options.downloadFolder;
        // Each download gets a new folder with a random ending, so the fixed file name cannot
        // collide with an earlier download.
        QTemporaryDir folder(base + QStringLiteral("/zelvanor-update-XXXXXX"));
        folder.setAutoRemove(false);  // the download stays for the user
        if (!folder.isValid()) {
            failure = QStringLiteral("无法创建下载文件夹");
        } else {
            path = folder.filePath(*name);
            auto file = std::make_shared<QFile>(path);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                failure = QStringLiteral("无法写入安装包：") + file->errorString();
            } else {
                // The transfer belongs to the coroutine frame and not to the updater, so chunks
                // can arrive after the updater is gone; the sink then keeps writing but reports no
                // progress.
                QPointer<Updater> guard(this);
                UpdateTransfer transfer(address, {}, m_options.downloadConnectLimit, m_options.inactivityLimit,
                                        [file, guard](const QByteArray &chunk, qint64 received, qint64 total) {
                                            if (file->write(chunk) != chunk.size())
                                                return QStringLiteral("无法写入安装包：") + file->errorString();
                                            // Progress needs a declared length: 250 of 1000 bytes
                                            // reports 0.25, and without a length there is no call.
                                            if (guard && total > 0 && guard->onProgress)
                                                guard->onProgress(double(received) / double(total));
                                            return QString();
                                        });
                const bool ended = co_await finished(&transfer);
                if (!ended)
                    failure = QStringLiteral("已取消");
                else if (!transfer.failure().isEmpty())
                    failure = transfer.failure();
                else if (transfer.status() != 200)
                    failure = QStringLiteral("下载失败：HTTP %1").arg(transfer.status().value_or(0));
                if (failure.isEmpty()) {
                    // QFile buffers its writes, so a full disk may show only when the rest is
                    // flushed. The error is therefore tested after closing and before success is
                    // published.
                    file->close();  // flushes
                    if (file->error() != QFileDevice::NoError)
                        failure = QStringLiteral("无法写入安装包：") + file->errorString();
                }
            }
        }
    }
    if (!self) co_return std::nullopt;
    m_busy = false;
    if (!failure.isEmpty()) {
        warn("[updater] download failed: ", failure);
        publish({UpdateStatus::Error, std::nullopt, QStringLiteral("下载安装包失败：") + failure});
        co_return std::nullopt;
    }
    publish({UpdateStatus::Downloaded, info, path});
    co_return path;
}

QCoro::Task<bool> Updater::install(QString path) {
    QPointer<Updater> self(this);
    // Copied into the coroutine frame, so the callable outlives an updater deleted while the
    // opener is awaited.
    const BrowserOpener opener = m_options.opener;
    // The download is never run: its folder is shown, and the user takes it
    // from there.
    const QString folder = QFileInfo(path).absolutePath();
    bool shown = false;
    // A path that is no longer a file skips the opener and takes the same failure branch as an
    // opener that reports false.
    if (QFileInfo(path).isFile()) shown = co_await opener(folder);
    if (!self) co_return false;
    if (!shown) {
        const QString failure = QStringLiteral("无法打开文件夹 %1").arg(folder);
        warn("[updater] launch installer failed: ", failure);
        publish({UpdateStatus::Error, std::nullopt, QStringLiteral("启动安装程序失败：") + failure});
        co_return false;
    }
    publish({UpdateStatus::Started, m_latest, {}});
    co_return true;
}

#include "updater.moc"
