// Member photos and receipt signatures in the real storage: the photo's one path that a new
// upload overwrites, the "?t=" link in the row and the caches, the signature's new object,
// removal, and uploads that fail giving none and changing nothing. The bucket is private:
// links are read with the session's token, never anonymously.
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "owner_gym_fixture.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QTemporaryDir>
#include <QTest>

// The tests share one gym and the process-wide stores, whose member lists grow from test to test.
// Each test therefore works on a member of its own from addMember() and looks rows up by id, never
// by position or count.
class UploadsBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void photoUploadOverwrites();
    void failedPhotoUploadChangesNothing_data();
    void failedPhotoUploadChangesNothing();
    void trainerGivesNewMemberAPhoto();
    void trainerReplacesNoPhoto();
    void signatureUpload();
    void photoRemoval();

private:
    QString addMember();
    // The trainer's store, as his sign-in leaves it.
    std::unique_ptr<AdminStore> trainerStore(Supabase::SupabaseClient *client);
    QString writeFile(const QString &name, const QByteArray &bytes);
    Row memberRow(const QString &id);
    // The link's object read as the signed-in owner (the authenticated form of the link).
    HttpResult fetch(const QString &link);
    // The same link as anybody without a session.
    HttpResult fetchAnonymously(const QString &link);

    OwnerGym m_gym;
    QTemporaryDir m_dir;
    // Raised before use, so the first member is 101 and no id comes twice in a run.
    int m_nextMember = 100;
};

void UploadsBackendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.setUp(&error), qPrintable(error));
    // Done before the first instance() call below, so that the process-wide stores have the
    // owner's client from the start.
    AppStore::setProcessServices(m_gym.client.get(), nullptr);
    AppStore::instance().activeGymId = m_gym.gymId;
    QVERIFY(m_dir.isValid());
}

void UploadsBackendTest::cleanup()
{
    // Runs after a failed test too, so a time fixed by one test does not reach the next.
    Clock::reset();
}

QString UploadsBackendTest::addMember()
{
    const QString id = QString::number(++m_nextMember);
    const Row row = { { "gymId", m_gym.gymId }, { "id", id }, { "name", QString("Photo " + id) } };
    AwaitTask::run(m_gym.client->from("members").insert(row).execute());
    // The insert goes past the stores, so the row is added to both caches by hand; otherwise an
    // upload would have no cached member to put its link in. The row has no avatarUrl yet.
    AppStore::instance().members.append(row);
    AdminStore::instance().members.append(row);
    return id;
}

QString UploadsBackendTest::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    // The file is closed, and its bytes written out, as f goes out of scope, before the caller can
    // use the path. If it could not be opened, the path is empty.
    return path;
}

// Asks the database each time, so it shows what was stored and not what a store has cached.
Row UploadsBackendTest::memberRow(const QString &id)
{
    return AwaitTask::run(
        m_gym.client->from("members").select().eq("gymId", m_gym.gymId).eq("id", id).maybeSingle().execute())
        .row();
}

HttpResult UploadsBackendTest::fetch(const QString &link)
{
    // Taking only the path drops the "?t=" stamp, so links with different stamps read the same
    // object. "/storage/v1/object/public/gym_uploads/x?t=5" becomes
    // "/storage/v1/object/authenticated/gym_uploads/x".
    QString path = QUrl(link).path(QUrl::FullyEncoded);
    path.replace("/object/public/", "/object/authenticated/");
    return m_gym.http->get(path, m_gym.client->auth().currentSession()->accessToken);
}

HttpResult UploadsBackendTest::fetchAnonymously(const QString &link)
{
    // Unlike fetch(), this keeps the public form and the query, so the link is tried exactly as it
    // stands in the row.
    const QUrl url(link);
    return m_gym.http->get(url.path(QUrl::FullyEncoded)
        + (url.hasQuery() ? QString("?" + url.query(QUrl::FullyEncoded)) : QString()));
}

namespace {
// Gives an empty text both for a member not in the list and for one without a link.
QString cachedLink(const RowList &rows, const QString &id)
{
    for (const Row &r : rows)
        if (Rows::text(r.value("id")) == id)
            return Rows::text(r.value("avatarUrl"));
    return {};
}
} // namespace

void UploadsBackendTest::photoUploadOverwrites()
{
    const QString id = addMember();
    AdminStore &admin = AdminStore::instance();
    // Put together here independently of the store, so a change of the storage path shows up as a
    // failure. Dropping the trailing slash avoids a double one before "storage".
    const QString objectUrl = m_gym.info->url.toString(QUrl::StripTrailingSlash)
        + "/storage/v1/object/public/gym_uploads/members/" + m_gym.gymId + "/" + id + "/avatar.jpg";

    // The link's stamp is the clock's time in milliseconds, so fixing the clock makes the whole
    // link predictable.
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1767225600000));
    const auto first
        = AwaitTask::run(admin.uploadMemberAvatarAndSave(m_gym.gymId, writeFile("a.jpg", "first"), id));
    QVERIFY(first);
    QCOMPARE(*first, objectUrl + "?t=1767225600000");
    QCOMPARE(memberRow(id).value("avatarUrl").toString(), *first);
    QCOMPARE(cachedLink(admin.members, id), *first);
    QCOMPARE(cachedLink(AppStore::instance().members, id), *first);
    HttpResult got = fetch(*first);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body, QByteArray("first"));
    QCOMPARE(got.header("content-type"), QByteArray("image/jpeg"));
    // Photos are private: the link as it stands in the row gives nothing without a session,
    // and the store reads it with one.
    QVERIFY(fetchAnonymously(*first).status >= 400);
    // The body is checked as well as the status, since an error answer must not carry the photo's
    // bytes either.
    QVERIFY(!fetchAnonymously(*first).body.contains("first"));
    QCOMPARE(AwaitTask::run(admin.downloadUpload(*first)), QByteArray("first"));

    // A second photo (a PNG this time) replaces the same object; only the stamp changes.
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1767225660000));
    const auto second
        = AwaitTask::run(admin.uploadMemberAvatarAndSave(m_gym.gymId, writeFile("b.png", "second"), id));
    QVERIFY(second);
    QCOMPARE(*second, objectUrl + "?t=1767225660000");
    QCOMPARE(memberRow(id).value("avatarUrl").toString(), *second);
    QCOMPARE(cachedLink(AppStore::instance().members, id), *second);
    got = fetch(*second);
    QCOMPARE(got.body, QByteArray("second"));
    // The object is still called avatar.jpg and its bytes are plain text, so the PNG type can come
    // only from the name of the uploaded file.
    QCOMPARE(got.header("content-type"), QByteArray("image/png"));
}

void UploadsBackendTest::failedPhotoUploadChangesNothing_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("file missing") << "missing";
    QTest::newRow("refused by the access rules") << "stranger";
    QTest::newRow("server unreachable") << "unreachable";
    QTest::newRow("member id that would make another path") << "path";
}

void UploadsBackendTest::failedPhotoUploadChangesNothing()
{
    QFETCH(QString, why);
    const QString id = addMember();
    QString file = writeFile("c.jpg", "third");
    QString memberId = id;
    std::unique_ptr<Supabase::SupabaseClient> other;
    QString error;
    if (why == "missing") {
        // A path in the test's own directory where nothing was ever written.
        file = m_dir.filePath("nothing-here.jpg");
    } else if (why == "stranger") {
        // A signed-in account with no part in this gym, so it is the access rules that have to
        // refuse it, not a missing session.
        const QString run = uniqueName("stranger").toLower();
        other = m_gym.signedInClient(run + "@writes.test", "Pw-" + run, &error);
        QVERIFY2(other, qPrintable(error));
    } else if (why == "unreachable") {
        other = OwnerGym::unreachableClient(m_gym.info->anonKey);
    } else {
        // For member 102 the object's path would be members/<gym>/../102/avatar.jpg, which
        // resolves to members/102/avatar.jpg, outside the gym's folder.
        memberId = "../" + id;
    }
    // With no other client the owner's is used, so in the "missing" and "path" cases lack of
    // rights cannot be what stops the upload.
    AdminStore otherAdmin(other ? other.get() : m_gym.client.get());
    // A copy of the list, so that a change made by the failed upload would show against the
    // original.
    otherAdmin.members = AdminStore::instance().members;
    const RowList appMembers = AppStore::instance().members;

    const auto link = AwaitTask::run(otherAdmin.uploadMemberAvatarAndSave(m_gym.gymId, file, memberId));
    QVERIFY(!link);
    // Looks at the real member's row even in the "path" case, where the upload was given another
    // id.
    QVERIFY(Json::isNull(memberRow(id).value("avatarUrl")));
    QCOMPARE(otherAdmin.members, AdminStore::instance().members);
    QCOMPARE(AppStore::instance().members, appMembers);
}

// The store keeps a plain pointer to the client, so callers declare the client first and it is
// destroyed last.
std::unique_ptr<AdminStore> UploadsBackendTest::trainerStore(Supabase::SupabaseClient *client)
{
    auto store = std::make_unique<AdminStore>(client);
    store->role = QStringLiteral("trainer");
    store->isStaff = true;
    store->staffRole = QStringLiteral("trainer");
    return store;
}

void UploadsBackendTest::trainerGivesNewMemberAPhoto()
{
    QString error;
    auto trainer = m_gym.staffClient("trainer", &error);
    QVERIFY2(trainer, qPrintable(error));
    // This store's member list is left empty: the photo has to be accepted for a member the
    // trainer's desk has not cached.
    const auto trainerAdmin = trainerStore(trainer.get());
    const QString id = addMember();
    const auto link = AwaitTask::run(
        trainerAdmin->uploadMemberAvatarAndSave(m_gym.gymId, writeFile("t.jpg", "trainer"), id));
    QVERIFY(link);
    QCOMPARE(memberRow(id).value("avatarUrl").toString(), *link);
    QCOMPARE(fetch(*link).body, QByteArray("trainer"));
}

// A trainer's photo for a member who has one is refused before any byte is replaced: the
// stored photo and the link in the row and the caches stay as they were.
void UploadsBackendTest::trainerReplacesNoPhoto()
{
    const QString id = addMember();
    const auto first = AwaitTask::run(
        AdminStore::instance().uploadMemberAvatarAndSave(m_gym.gymId, writeFile("o.jpg", "owner's"), id));
    QVERIFY(first);

    QString error;
    auto trainer = m_gym.staffClient("trainer", &error);
    QVERIFY2(trainer, qPrintable(error));
    const auto trainerAdmin = trainerStore(trainer.get());
    // Gives the trainer's desk the row with its link, as if it had loaded the gym after the
    // owner's upload.
    trainerAdmin->members = AdminStore::instance().members;
    const RowList appMembers = AppStore::instance().members;
    const auto link = AwaitTask::run(
        trainerAdmin->uploadMemberAvatarAndSave(m_gym.gymId, writeFile("t2.jpg", "trainer's"), id));
    QVERIFY(!link);
    QCOMPARE(memberRow(id).value("avatarUrl").toString(), *first);
    // fetch() ignores the stamp, so bytes replaced behind an unchanged link would show here.
    QCOMPARE(fetch(*first).body, QByteArray("owner's"));
    QCOMPARE(trainerAdmin->members, AdminStore::instance().members);
    QCOMPARE(AppStore::instance().members, appMembers);
}

void UploadsBackendTest::signatureUpload()
{
    AdminStore &admin = AdminStore::instance();
    // The eight bytes every PNG starts with, then "sig": 11 in all. The first one is not valid
    // UTF-8, so the comparisons below would catch the bytes being handled as text.
    const QByteArray png("\x89PNG\r\n\x1a\nsig", 11);
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1767225600123));
    const auto link = AwaitTask::run(admin.uploadReceiptSignature(png, m_gym.gymId, m_gym.ownerUid));
    QVERIFY(link);
    // Here the time is part of the object's name and not a "?t=" query, so an upload at another
    // millisecond makes a new object and leaves the earlier receipt's signature alone.
    QCOMPARE(*link,
        m_gym.info->url.toString(QUrl::StripTrailingSlash) + "/storage/v1/object/public/gym_uploads/receipt/"
            + m_gym.gymId + "/" + m_gym.ownerUid + "_1767225600123_signature.png");
    const HttpResult got = fetch(*link);
    QCOMPARE(got.body, png);
    QCOMPARE(got.header("content-type"), QByteArray("image/png"));
    QVERIFY(fetchAnonymously(*link).status >= 400);
    // What the receipt will show: the signature's bytes, read with the session's token.
    QCOMPARE(AwaitTask::run(admin.fetchReceiptSignature(*link)), std::optional<QByteArray>(png));
    // An empty link and a link to no object both have to give none and not an exception.
    QVERIFY(!AwaitTask::run(admin.fetchReceiptSignature(QString())));
    QVERIFY(!AwaitTask::run(admin.fetchReceiptSignature(*link + "-missing")));
    // Another gym's owner cannot read it.
    QString strangerError;
    const QString run = uniqueName("sigreader").toLower();
    auto stranger = m_gym.signedInClient(run + "@writes.test", "Pw-" + run, &strangerError);
    QVERIFY2(stranger, qPrintable(strangerError));
    AdminStore strangerAdmin(stranger.get());
    QVERIFY(!AwaitTask::run(strangerAdmin.fetchReceiptSignature(*link)));

    // A trainer keeps no receipt settings: the storage refuses, and the caller sees none.
    QString error;
    auto trainer = m_gym.staffClient("trainer", &error);
    QVERIFY2(trainer, qPrintable(error));
    // Made without the role trainerStore() sets, so nothing in the store marks this account as a
    // trainer and the refusal has to come from the storage.
    AdminStore trainerAdmin(trainer.get());
    QVERIFY(!AwaitTask::run(trainerAdmin.uploadReceiptSignature(png, m_gym.gymId, m_gym.ownerUid)));
}

void UploadsBackendTest::photoRemoval()
{
    AdminStore &admin = AdminStore::instance();
    const QString id = addMember();
    const auto link
        = AwaitTask::run(admin.uploadMemberAvatarAndSave(m_gym.gymId, writeFile("d.jpg", "fourth"), id));
    QVERIFY(link);

    AwaitTask::run(admin.deleteMemberAvatarFull(m_gym.gymId, id));
    QVERIFY(Json::isNull(memberRow(id).value("avatarUrl")));
    // The object itself has to be gone, not just the link to it.
    QVERIFY(fetch(*link).status >= 400);
    const auto cached = std::find_if(AppStore::instance().members.cbegin(),
        AppStore::instance().members.cend(), [&](const Row &r) { return Rows::text(r.value("id")) == id; });
    // Checked first, because the next line would otherwise dereference the end of the list.
    QVERIFY(cached != AppStore::instance().members.cend());
    // The field is taken out of the cached row, not left there empty, while the stored row keeps
    // it as null.
    QVERIFY(!cached->contains("avatarUrl"));

    // A member whose photo is gone already: the link in the row is still cleared.
    const QString other = addMember();
    // Written straight to the row with no object behind it, so the removal finds nothing to delete
    // in the storage and has to clear the link all the same.
    AwaitTask::run(m_gym.client->from("members")
                       .update(QVariantMap { { "avatarUrl", "http://example.invalid/x.jpg" } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", other)
                       .execute());
    AwaitTask::run(admin.deleteMemberAvatarFull(m_gym.gymId, other));
    QVERIFY(Json::isNull(memberRow(other).value("avatarUrl")));
}

QTEST_GUILESS_MAIN(UploadsBackendTest)
#include "tst_uploads_backend.moc"
