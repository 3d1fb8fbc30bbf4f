/*
 * Loads a person's picture and paints it in a circle, with an initial or an icon when there is
 * none. setSource() tries the shared memory cache first, then sends web links to loadNetwork() and
 * reads other text as a file. Web bytes arrive later, through a network reply or the installed
 * fetcher, and both end in finishLoad(). Because the source can change meanwhile, a reply must
 * still be m_reply and a fetch must still match m_generation, or its answer is ignored. The state
 * set along the way decides what paintEvent() draws.
 */
#include "ui/controls/Avatar.h"

#include "ui/controls/Icons.h"
#include "ui/theme/Theme.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

namespace ui {

namespace {

constexpr qint64 kDiskCacheBytes = 100LL * 1024 * 1024;

QCache<QString, QImage> &memoryCache()
{
    // Decoded pictures, weighed by their size in kilobytes (about 48 MB in all).
    static QCache<QString, QImage> cache(48 * 1024);
    return cache;
}

void remember(const QString &key, const QImage &image)
{
    // The cache owns the new QImage, which shares its pixels with the caller's. The cost is at
    // least 1 so that tiny pictures count too; a 512x512 picture at 4 bytes a pixel costs 1024, so
    // about 48 of them fit.
    memoryCache().insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
}

// Pictures are shown small; keep them no larger than needed for a sharp large avatar.
QImage shrink(const QImage &image)
{
    constexpr int kMax = 512;
    if (image.width() <= kMax && image.height() <= kMax) {
        return image;
    }
    // Expanding makes the shorter side 512, as the circle is filled by it: 2000x1000 becomes
    // 1024x512.
    return image.scaled(kMax, kMax, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

Avatar::Fetcher &fetcher()
{
    // Both functions are empty until setFetcher() is called, and loadNetwork() then uses the plain
    // request.
    static Avatar::Fetcher f;
    return f;
}

} // namespace

void Avatar::setFetcher(Fetcher f)
{
    fetcher() = std::move(f);
}

QNetworkAccessManager *Avatar::network()
{
    // The application object owns the manager; the QPointer turns null when it is deleted, so no
    // stale pointer is handed out.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        auto *cache = new QNetworkDiskCache(manager);
        const QString dir
            = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
        QDir().mkpath(dir);
        cache->setCacheDirectory(dir);
        cache->setMaximumCacheSize(kDiskCacheBytes);
        manager->setCache(cache);
    }
    return manager;
}

void Avatar::clearImageCaches()
{
    memoryCache().clear();
    // network() creates the manager if needed, so files left on disk by an earlier run are cleared
    // even when nothing has been loaded yet.
    if (auto *cache = network()->cache()) {
        cache->clear();
    }
}

Avatar::Avatar(const QString &objectName, int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Avatar::~Avatar()
{
    // Cleared first: aborting finishes the reply at once, and that answer is not ours now.
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->abort();
    }
}

QSize Avatar::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void Avatar::setDiameter(int diameter)
{
    m_diameter = diameter;
    // The size policy is fixed, so the layout has to ask for sizeHint() again before the new
    // diameter shows.
    updateGeometry();
    update();
}

void Avatar::setName(const QString &name)
{
    m_name = name.trimmed();
    update();
}

void Avatar::setState(State state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    update();
    Q_EMIT stateChanged(state);
}

void Avatar::setSource(const QString &source)
{
    // Setting the same source again does nothing, except after a failure, where it tries the load
    // once more.
    if (source == m_source && m_state != State::Failed) {
        return;
    }
    m_source = source;
    m_image = QImage();
    // Makes a fetch still under way for the old source stale; loadFetched() compares this number
    // when it resumes.
    ++m_generation;
    if (QNetworkReply *reply = m_reply) {
        // abort() emits `finished` at once, and the handler in loadNetwork() ignores a reply that
        // is no longer m_reply.
        m_reply = nullptr;
        reply->abort();
    }
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty()) {
        setState(State::Empty);
        return;
    }
    if (const QImage *cached = memoryCache().object(trimmed)) {
        // Copied straight away, because the cache keeps ownership and a later insert may delete
        // its object.
        m_image = *cached;
        setState(State::Loaded);
        return;
    }
    const QUrl url(trimmed);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        loadNetwork(url);
        return;
    }
    // A file: link is turned into a path; other text is used as it stands, such as C:/a.png, which
    // QUrl reads as having the scheme "c".
    const QString path = url.isLocalFile() ? url.toLocalFile() : trimmed;
    QImage image(path);
    if (image.isNull()) {
        setState(State::Failed);
        return;
    }
    m_image = shrink(image);
    remember(trimmed, m_image);
    setState(State::Loaded);
}

void Avatar::loadNetwork(const QUrl &url)
{
    setState(State::Loading);
    if (fetcher().handles && fetcher().fetch && fetcher().handles(url)) {
        (void)loadFetched(url, m_generation);
        return;
    }
    QNetworkRequest request(url);
    // A copy in the disk cache is used even when it has expired. Redirects may not lead from https
    // to http, and a transfer that stalls for 30 seconds ends as an error.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = network()->get(request);
    m_reply = reply;
    const QString key = m_source.trimmed();
    // The reply is its own context here, so it is freed even when this avatar has been destroyed
    // or has moved on.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
        if (reply != m_reply) {
            return; // an older picture of this avatar
        }
        m_reply = nullptr;
        finishLoad(key, reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
    });
}

QCoro::Task<> Avatar::loadFetched(QUrl url, quint64 generation)
{
    // The avatar may be deleted while the fetch is awaited, so members are reached through this
    // pointer afterwards. The key is taken before the wait, and `url` is a by-value parameter
    // because the coroutine outlives the caller's reference.
    QPointer<Avatar> self(this);
    const QString key = m_source.trimmed();
    QByteArray bytes;
    try {
        bytes = co_await fetcher().fetch(url);
    } catch (const std::exception &) {
        bytes.clear(); // shown as a picture that cannot be loaded
    }
    if (!self || self->m_generation != generation)
        co_return; // gone, or showing another picture now
    self->finishLoad(key, bytes);
}

void Avatar::finishLoad(const QString &key, const QByteArray &bytes)
{
    // Empty bytes, the mark of a failed request, and bytes that do not decode both leave the image
    // null.
    QImage image;
    if (!bytes.isEmpty()) {
        image.loadFromData(bytes);
    }
    if (image.isNull()) {
        setState(State::Failed);
        return;
    }
    m_image = shrink(image);
    remember(key, m_image);
    setState(State::Loaded);
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal d = qMin(width(), height());
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setClipPath(clip);
    if (m_state == State::Loaded && !m_image.isNull()) {
        // Cover the circle: scale to fill and centre.
        const QSizeF size = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // The overhang is cut by the clip: a 200x100 picture in a 44 circle is drawn 88x44, losing
        // 22 on the left and right.
        const QRectF target(circle.center().x() - size.width() / 2, circle.center().y() - size.height() / 2,
            size.width(), size.height());
        p.drawImage(target, m_image);
        return;
    }
    p.fillPath(clip, Theme::color(Token::InputFill));
    const qreal iconSize = d * 0.55;
    const QRectF iconBox(
        circle.center().x() - iconSize / 2, circle.center().y() - iconSize / 2, iconSize, iconSize);
    // A failed picture shows its icon even when a name is set; the initial serves the empty and
    // loading states.
    if (m_state == State::Failed) {
        paintIcon(p, iconBox, Icon::BrokenImage, Theme::color(Token::Hint));
    } else if (!m_name.isEmpty()) {
        p.setFont(Theme::font(qMax(10, int(d * 0.42)), QFont::DemiBold));
        p.setPen(Theme::color(Token::OnSurface));
        p.drawText(circle, Qt::AlignCenter, m_name.left(1).toUpper());
    } else {
        paintIcon(p, iconBox, Icon::Person, Theme::color(Token::Label));
    }
    if (m_state == State::Loading) {
        p.setClipping(false);
        p.setPen(QPen(Theme::color(Token::Primary), 2));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree and a negative span runs clockwise, so this is the
        // quarter from 12 to 3 o'clock. The inset of 1 keeps the 2-wide pen inside the circle.
        p.drawArc(circle.adjusted(1, 1, -1, -1), 90 * 16, -90 * 16);
    }
}

} // namespace ui
