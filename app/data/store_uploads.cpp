// Files in the backend's storage: member photos and receipt signatures.
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/storage/StorageClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/Workers.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A gym or member id becomes one folder name of an object path; one that would make
// another path is refused.
QString pathSegment(const QString &value)
{
    // An id such as "7/8" would reach into a deeper folder, and an empty one would leave a folder
    // name out. Dots are refused only when they are the whole name, so "a.b" passes. The throw
    // happens while the path is built, before the storage is asked for anything.
    if (value.isEmpty() || value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'))
        || value == QLatin1String(".") || value == QLatin1String(".."))
        throw AppError(QStringLiteral("Invalid storage folder name: ") + value);
    return value;
}

QString contentTypeOf(const QString &fileName)
{
    // Takes what follows the last dot, in lower case, so "photo.JPG" gives image/jpeg. The usual
    // picture types are settled here and do not depend on the MIME database.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    // Matching by extension looks at the name alone and does not open the file, so the name need
    // not exist on disk.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QStringLiteral("application/octet-stream") : mime.name();
}

QString nowMs()
{
    return QString::number(Clock::now().toMSecsSinceEpoch());
}

// An upload that replaces a file of the same name, cached for an hour; its content type
// comes from the file name.
Supabase::UploadOptions replacingUpload(const QString &fileName)
{
    Supabase::UploadOptions options;
    options.contentType = contentTypeOf(fileName);
    options.cacheControl = QStringLiteral("3600");
    // A member's photo has a fixed path, so without this a second photo would meet the object
    // already stored there.
    options.upsert = true;
    return options;
}

} // namespace

QString AdminStore::uploadBucket()
{
    return QStringLiteral("gym_uploads");
}

// The path depends on the two ids only: gym "g1" and member "42" give members/g1/42/avatar.jpg.
// Upload and deletion both rely on this to reach the same object. The name ends in .jpg whatever
// the picture's format is.
QString AdminStore::memberAvatarPath(const QString &gymId, const QString &memberId)
{
    return QStringLiteral("members/") + pathSegment(gymId) + QLatin1Char('/') + pathSegment(memberId)
        + QStringLiteral("/avatar.jpg");
}

// Uploads the photo, then writes its link into the member's row, and returns the link once that is
// stored. Failures are logged and give an empty result, so callers need not catch them. The bytes
// go first, so that a link is not shown or saved before there is a picture behind it.
QCoro::Task<std::optional<QString>> AdminStore::uploadMemberAvatarAndSave(
    QString gymId, QString localFilePath, QString memberId)
{
    QPointer<AdminStore> self(this);
    try {
        const QString path = memberAvatarPath(gymId, memberId);
        // A trainer gives a photo only to a member without one. The row is asked first: an
        // upload would replace the stored bytes before the row's rules could refuse the link.
        if (isStaff && staffRole.value_or(QString()) == QLatin1String("trainer")) {
            const auto stored = co_await client->from(QStringLiteral("members"))
                                    .select(QStringLiteral("avatarUrl"))
                                    .eq(QStringLiteral("gymId"), gymId)
                                    .eq(QStringLiteral("id"), memberId)
                                    .maybeSingle()
                                    .execute();
            if (!self)
                co_return std::nullopt;
            // A link made of spaces only counts as no photo.
            if (stored.hasRow()
                && !Rows::text(stored.row().value(QStringLiteral("avatarUrl"))).trimmed().isEmpty())
                throw AppError(QStringLiteral("Member ") + memberId
                    + QStringLiteral(" has a photo already: only the owner or reception can change it"));
        }
        // Read off the UI thread: a photo may sit on a slow disk.
        using Read = std::pair<QByteArray, QString>; // bytes, or the reason they could not be read
        // (The future is a local: GCC 12 ends temporaries of a co_await expression too early.)
        QFuture<Read> reading = QtConcurrent::run(Workers::pool(), [file = localFilePath]() -> Read {
            // This runs on a worker thread, so it uses only its own copy of the path and no member
            // of the store.
            QFile in(file);
            // The reason travels back as a value and is turned into an error after the await. An
            // empty reason means success, even for a file without any bytes.
            if (!in.open(QIODevice::ReadOnly))
                return { QByteArray(), in.errorString() };
            return { in.readAll(), QString() };
        });
        const Read read = co_await reading;
        if (!self)
            co_return std::nullopt;
        if (!read.second.isEmpty())
            throw AppError(
                QStringLiteral("Cannot read ") + localFilePath + QStringLiteral(": ") + read.second);
        const QByteArray &bytes = read.first;

        // The type is taken from the local file, not from the storage path: a PNG is stored under
        // avatar.jpg but served as image/png.
        const Supabase::UploadOptions options = replacingUpload(localFilePath);
        const Supabase::StorageBucket bucket = client->storage().from(uploadBucket());
        co_await bucket.upload(path, bytes, options);
        if (!self)
            co_return std::nullopt;

        // The path is the same for each photo of a member, so the time makes the link differ, as
        // in avatar.jpg?t=1700000000000. Otherwise a viewer could go on showing the old picture
        // from its cache for up to an hour.
        const QString link = bucket.publicUrl(path) + QStringLiteral("?t=") + nowMs();
        qInfo().noquote() << QStringLiteral("🔥 Uploaded avatar URL = ") + link;

        Row values;
        values.insert(QStringLiteral("avatarUrl"), link);
        StoreWrites::OptimisticChange change(
            this, QStringLiteral("Saving the photo link of member ") + memberId);
        // The cached member shows the new link before the row is written. It gets `values`,
        // without the write key that is added to `sent` below.
        StoreWrites::mergeInto(change, members, StoreArea::members, memberId, values);
        // The link's key: a link whose answer is lost is looked up by it before the photo is
        // called saved or not.
        const QString key = WriteKeys::make();
        Row sent = values;
        sent.insert(WriteKeys::kColumn, key);
        const StoreWrites::Write write = [this, gymId, memberId, sent]() -> QCoro::Task<> {
            co_await client->from(QStringLiteral("members"))
                .update(sent)
                .eq(QStringLiteral("gymId"), gymId)
                .eq(QStringLiteral("id"), memberId)
                .execute();
        };
        AppStore &store = app();
        const WriteOutcomeUnknown::Check lookUp
            = StoreWrites::keyLookUp(QPointer<AppStore>(&store), key, QStringLiteral("members"));
        // C++ allows no co_await inside a catch block, so the unknown outcome is carried out of
        // the handler and settled after it. Other errors go on to the outer handler.
        std::optional<WriteOutcomeUnknown> unknown;
        try {
            co_await change.write(write, lookUp);
        } catch (const WriteOutcomeUnknown &e) {
            unknown = e;
        }
        if (unknown) {
            // Waits (without blocking) until the backend answers again and says.
            QPointer<AppStore> appStore(&store);
            const bool stored = co_await store.settleWrite(*unknown);
            // The wait can be long, so both stores are tested again before use. An answer that the
            // link was not stored ends like a failure, without a link.
            if (!self || !appStore || !stored)
                co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
        // Reached only once the link is known to be stored, either by the write itself or by the
        // later look-up.
        AppStore::instance().updateMemberAvatarLocal(memberId, link);
        co_return link;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ avatar upload error: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

// Stores the signature and returns its link; saving that link anywhere is left to the caller.
// After the await only local values are used, so no check that the store still exists is needed.
QCoro::Task<std::optional<QString>> AdminStore::uploadReceiptSignature(
    QByteArray pngBytes, QString gymId, QString uid)
{
    try {
        // User and time are part of the name, as in receipt/g1/u5_1700000000000_signature.png, so
        // a later signature does not replace the one on an older receipt. For the same reason the
        // link needs no time added to it.
        const QString path = QStringLiteral("receipt/") + pathSegment(gymId) + QLatin1Char('/')
            + pathSegment(uid) + QLatin1Char('_') + nowMs() + QStringLiteral("_signature.png");
        const Supabase::UploadOptions options = replacingUpload(path);
        const Supabase::StorageBucket bucket = client->storage().from(uploadBucket());
        co_await bucket.upload(path, pngBytes, options);
        const QString link = bucket.publicUrl(path);
        qInfo().noquote() << QStringLiteral("✅ Signature uploaded");
        co_return link;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ uploadReceiptSignature error: ")
                + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<QByteArray> AdminStore::downloadUpload(QString link)
{
    // Not a coroutine itself: it hands on the storage client's task, and a failed download throws
    // where that task is awaited.
    return client->storage().downloadUrl(QUrl(link));
}

QCoro::Task<std::optional<QByteArray>> AdminStore::fetchReceiptSignature(QString signatureUrl)
{
    // A receipt without a signature is an ordinary case: it gives an empty result with no request
    // and no warning.
    if (signatureUrl.trimmed().isEmpty())
        co_return std::nullopt;
    try {
        // Awaited inside the try, so that a failed download is caught here; handing back the task
        // unawaited would let the error past this handler.
        co_return co_await downloadUpload(signatureUrl.trimmed());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ signature download error: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

// Removes the stored picture first and the link after it. The two steps have separate handlers, so
// the link is cleared even if the file could not be removed.
QCoro::Task<> AdminStore::deleteMemberAvatarFull(QString gymId, QString memberId)
{
    QPointer<AdminStore> self(this);
    try {
        const QStringList paths = { memberAvatarPath(gymId, memberId) };
        co_await client->storage().from(uploadBucket()).remove(paths);
    } catch (const std::exception &) {
        // A photo that is not there (or cannot be removed now) does not stop the row update.
    }
    if (!self)
        co_return;
    try {
        // An explicit null empties the column; an update that left it out would change nothing.
        const QVariantMap change = { { QStringLiteral("avatarUrl"), Json::nullValue() } };
        co_await client->from(QStringLiteral("members"))
            .update(change)
            .eq(QStringLiteral("gymId"), gymId)
            .eq(QStringLiteral("id"), memberId)
            .execute();
        if (!self)
            co_return;
        AppStore &store = AppStore::instance();
        StoreWrites::OptimisticChange cleared(
            &store, QStringLiteral("Clearing the photo link of member ") + memberId);
        // The cached link goes only after the backend took the update, unlike in the upload, where
        // the list changes first. If the update fails, the member keeps the link on screen.
        cleared.change(store.members, StoreArea::members, [&](RowList &list) {
            const int at = StoreWrites::indexById(list, memberId);
            // The column is taken out of the cached row altogether, and a missing link reads as no
            // photo. A member who is not in the cache needs no change.
            if (at >= 0)
                list[at].remove(QStringLiteral("avatarUrl"));
        });
        qInfo().noquote() << QStringLiteral("🧹 Avatar removed for member: ") + memberId;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ deleteMemberAvatarFull error: ")
                + QString::fromUtf8(e.what());
    }
}
