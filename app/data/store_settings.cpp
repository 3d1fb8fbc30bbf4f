// The gym's settings rows "app" and "receipt", and the regional choices kept in the local
// box "app_prefs".
#include "data/desk_edits.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "storage/LocalStore.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/CurrencyHelper.h"
#include "utils/RowValues.h"

#include <QHash>
#include <QPointer>

namespace {

const QString kPrefsBox = QStringLiteral("app_prefs");
// These three names serve twice: as keys in the local box and as column names of the gym's
// settings row. Changing one loses the choice saved on this computer and also addresses another
// column.
const QString kCurrencyKey = QStringLiteral("currencyCode");
const QString kTaxKey = QStringLiteral("taxLabel");
const QString kDialKey = QStringLiteral("countryDialCode");

// Upper bound of the clamp in setEnrollmentFee: 1000000001 becomes 1000000000, and -5 becomes 0.
constexpr qint64 kMaxEnrollmentFee = 1000000000;

QString nowText()
{
    return Rows::isoLocal(Clock::now());
}

} // namespace

// Fills the three regional fields from the local box without a request. A key that is missing
// gives the default, so it also replaces a value the field held before. loadSettings can later put
// the gym's own values over these.
void AppStore::loadLocaleSettings()
{
    if (!localStore)
        return;
    try {
        LocalBox *box = localStore->box(kPrefsBox);
        if (!box)
            return;
        // A value that is not text ends the reading; what came before it stays.
        const auto read = [box](const QString &key, const QString &fallback) -> std::optional<QString> {
            if (!box->contains(key))
                return fallback;
            const QVariant v = box->get(key);
            // toString would turn a stored number 5 into the text "5", so the type is checked
            // first. Example: with a text currency and a numeric tax label, the currency is taken,
            // while taxLabel and countryDialCode keep what they had.
            if (v.typeId() != QMetaType::QString)
                return std::nullopt;
            return v.toString();
        };
        const auto currency = read(kCurrencyKey, CurrencyHelper::defaultCurrencyCode());
        if (!currency)
            return;
        currencyCode = *currency;
        const auto tax = read(kTaxKey, CurrencyHelper::defaultTaxLabel());
        if (!tax)
            return;
        taxLabel = *tax;
        const auto dial = read(kDialKey, QStringLiteral("+91"));
        if (!dial)
            return;
        countryDialCode = *dial;
    } catch (const std::exception &) {
        // An unreadable box leaves the values in place.
    }
}

// Applies the choices in three steps: the fields, the local box, then the gym's row when a gym is
// active and this is not a member's session. A choice left empty is not touched in any of them. An
// error from the last step reaches the caller after the first two have been done.
QCoro::Task<> AppStore::updateLocaleSettings(LocaleChoice choice, QString writeKey)
{
    if (choice.currency)
        currencyCode = *choice.currency;
    if (choice.tax)
        taxLabel = *choice.tax;
    if (choice.dialCode)
        countryDialCode = *choice.dialCode;

    // A store without local storage (tests, tools) keeps the choices in memory only.
    if (localStore) {
        LocalBox *box = localStore->openBox(kPrefsBox);
        if (choice.currency)
            box->put(kCurrencyKey, *choice.currency);
        if (choice.tax)
            box->put(kTaxKey, *choice.tax);
        if (choice.dialCode)
            box->put(kDialKey, *choice.dialCode);
    }

    QPointer<AppStore> self(this);
    if (!activeGymId.isEmpty() && !memberMode) {
        // Just the column names are passed on. saveSettingsColumns reads the values from the
        // store's fields, which is why the fields are set at the top of this method.
        QStringList columns;
        if (choice.currency)
            columns.append(kCurrencyKey);
        if (choice.tax)
            columns.append(kTaxKey);
        if (choice.dialCode)
            columns.append(kDialKey);
        co_await saveSettingsColumns(columns, writeKey);
        if (!self)
            co_return;
    }
    refreshUI();
}

// Reads the row "app" of the active gym into the store. Without a gym nothing is requested, and
// errors of the request reach the caller.
QCoro::Task<> AppStore::loadSettings()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const Supabase::QueryResult result = co_await client->from(QStringLiteral("settings"))
                                             .select()
                                             .eq(QStringLiteral("gymId"), activeGymId)
                                             .eq(QStringLiteral("id"), QStringLiteral("app"))
                                             .maybeSingle()
                                             .execute();
    if (!self)
        co_return;
    if (!result.hasRow()) {
        // A gym without its row "app" gives trainers no extra rights, whatever the gym
        // loaded before allowed.
        if (trainerCanSeePersonalInfo || trainerCanCallMembers) {
            trainerCanSeePersonalInfo = false;
            trainerCanCallMembers = false;
            refreshUI();
        }
        co_return;
    }
    const Row row = result.row();
    // Must follow the check for a row. The regional columns are handled separately below because a
    // null there has a meaning of its own.
    applyAppSettingsRow(row);
    // The regional choices only where the gym's row carries them.
    const auto regional = [&row](const QString &column, QString &field) {
        const QVariant v = row.value(column);
        if (!Json::isNull(v))
            field = Rows::text(v);
    };
    regional(kCurrencyKey, currencyCode);
    regional(kTaxKey, taxLabel);
    regional(kDialKey, countryDialCode);
    refreshUI();
}

// Builds the row from the store's current fields. The two trainer rights are not part of it, since
// setTrainerPermissions writes those by itself, so an upsert of this row does not carry them. A
// new setting needs its column here before saveSettingsColumns can write it.
Row AppStore::appSettingsRow() const
{
    return { { QStringLiteral("gymId"), activeGymId }, { QStringLiteral("id"), QStringLiteral("app") },
        { QStringLiteral("gstEnabled"), gstEnabled }, { QStringLiteral("gstRate"), double(gstRate) },
        { QStringLiteral("enrollmentFee"), enrollmentFee }, { kCurrencyKey, currencyCode },
        { kTaxKey, taxLabel }, { kDialKey, countryDialCode }, { QStringLiteral("updatedAt"), nowText() } };
}

// Writes each column of appSettingsRow, also those not changed here, so values another desk stored
// meanwhile are replaced by the ones this store holds. saveSettingsColumns is the narrower way,
// and it also sends a write key.
QCoro::Task<> AppStore::saveSettings()
{
    QPointer<AppStore> self(this);
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    co_await client->from(QStringLiteral("settings")).upsert(appSettingsRow()).execute();
    if (self)
        refreshUI();
}

namespace {

// The columns of the gym's row "app" (the whole row when the gym has none yet), with the
// write's key.
QCoro::Task<> writeAppSettings(Supabase::SupabaseClient *client, QString gym, QVariantMap changes, Row whole)
{
    // Only the columns this desk set: another desk's fee or tax change stays.
    const auto updated = co_await client->from(QStringLiteral("settings"))
                             .update(changes)
                             .eq(QStringLiteral("gymId"), gym)
                             .eq(QStringLiteral("id"), QStringLiteral("app"))
                             .returning(QStringLiteral("id"))
                             .execute();
    // The update asks for the ids of the rows it changed. An empty answer is thus how a missing
    // row shows, since an update that matches nothing is not an error.
    if (updated.rows().isEmpty()) {
        // The gym's first settings row: written whole, so it starts with every value.
        co_await client->from(QStringLiteral("settings")).upsert(whole).execute();
    }
}

} // namespace

// Writes the named columns of the row "app" with their current field values, so callers set the
// fields first. The write carries a key, and when its answer is lost the caller gets a
// WriteOutcomeUnknown that can look the key up.
QCoro::Task<> AppStore::saveSettingsColumns(QStringList columns, QString writeKey)
{
    QPointer<AppStore> self(this);
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    // The gym, the key and both rows are fixed before the first await. A switch to another gym
    // while the request runs cannot direct this write to the wrong one.
    const QString gym = activeGymId;
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    Row whole = appSettingsRow();
    QVariantMap changes { { QStringLiteral("updatedAt"), whole.value(QStringLiteral("updatedAt")) } };
    // For the column "taxLabel" the changes hold taxLabel, updatedAt and the write key. A name
    // that appSettingsRow does not contain would give an empty value here, not an error.
    for (const QString &column : std::as_const(columns))
        changes.insert(column, whole.value(column));
    changes.insert(WriteKeys::kColumn, key);
    // The key goes into both versions, because writeAppSettings may end up storing either of them
    // and the look-up has to find it in each case.
    whole.insert(WriteKeys::kColumn, key);
    Supabase::SupabaseClient *c = client;
    // A coroutine lambda reads its captures from the lambda object, not from its own frame. The
    // objects held here and in sent stay alive until the await below ends, and writeAppSettings
    // gets its arguments by value.
    const StoreWrites::Write write
        = [c, gym, changes, whole]() -> QCoro::Task<> { co_await writeAppSettings(c, gym, changes, whole); };
    const StoreWrites::Write sent = [write]() -> QCoro::Task<> { co_await StoreWrites::once(write); };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(self, key, QStringLiteral("settings"));
    co_await StoreWrites::orUnknown(sent, lookUp);
    if (self)
        refreshUI();
}

namespace {

// A fee found stored after its answer was lost: the store shows it (while its gym is active).
QCoro::Task<> showStoredFee(QPointer<AppStore> store, QString gym, qint64 fee)
{
    // The look-up can finish long after the save. The store may be gone, may show another gym, or
    // may already have this fee; in these cases nothing is changed and no listener is called.
    if (store && store->activeGymId == gym && store->enrollmentFee != fee) {
        store->enrollmentFee = fee;
        store->notify(StoreArea::settings);
    }
    // There is nothing to await in this function; this statement is what makes it a coroutine, as
    // its return type requires.
    co_return;
}

} // namespace

// Shows the new fee at once and takes it back when the save throws. A definite failure is passed
// on as it is. A lost answer is passed on as WriteOutcomeUnknown, with a follow-up that shows the
// fee again once it is found stored.
QCoro::Task<> AppStore::setEnrollmentFee(qint64 fee, QString writeKey)
{
    QPointer<AppStore> self(this);
    const qint64 previous = enrollmentFee;
    const qint64 wanted = std::clamp<qint64>(fee, 0, kMaxEnrollmentFee);
    const QString gym = activeGymId;
    // Has to come before the save, since saveSettingsColumns takes the fee from this field. The
    // previous value was copied above for the way back.
    enrollmentFee = wanted;
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        const QStringList columns = { QStringLiteral("enrollmentFee") };
        co_await saveSettingsColumns(columns, writeKey);
    } catch (const std::exception &e) {
        // The fee that was not saved does not stay behind (unless a newer value came in
        // meanwhile, from the settings listener or another save).
        if (self && enrollmentFee == wanted && wanted != previous) {
            enrollmentFee = previous;
            refreshUI();
        }
        const auto *lost = dynamic_cast<const WriteOutcomeUnknown *>(&e);
        if (!lost)
            throw;
        // Copied because the caught exception ends with its handler, while the new one is built
        // after it.
        unknown = *lost;
    }
    if (unknown) {
        // Sent without an answer: its key says whether it was stored; when it was, the
        // store shows the fee.
        const QPointer<AppStore> store(this);
        const WriteOutcomeUnknown::Then shown
            = [store, gym, wanted]() -> QCoro::Task<> { return showStoredFee(store, gym, wanted); };
        // Keeps the look-up made by saveSettingsColumns and adds the follow-up for a stored fee.
        // The gym is passed along so that the fee does not appear under another gym.
        throw WriteOutcomeUnknown(*unknown, unknown->isStored(), shown);
    }
}

// Sets one or both trainer rights. An argument without a value leaves its right alone, in the
// store and in the database, because its column is missing from the row sent. The call does
// nothing without an active gym or in a member's session.
QCoro::Task<> AppStore::setTrainerPermissions(
    std::optional<bool> canSeePersonalInfo, std::optional<bool> canCallMembers, QString writeKey)
{
    if (activeGymId.isEmpty() || memberMode)
        co_return;
    QPointer<AppStore> self(this);
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    // Read before the assignments below; afterwards the old rights would be lost and putBack could
    // not restore them.
    const bool seeBefore = trainerCanSeePersonalInfo;
    const bool callBefore = trainerCanCallMembers;
    Row row { { QStringLiteral("gymId"), activeGymId }, { QStringLiteral("id"), QStringLiteral("app") } };
    if (canSeePersonalInfo) {
        trainerCanSeePersonalInfo = *canSeePersonalInfo;
        row.insert(QStringLiteral("trainerCanSeePersonalInfo"), *canSeePersonalInfo);
    }
    if (canCallMembers) {
        trainerCanCallMembers = *canCallMembers;
        row.insert(QStringLiteral("trainerCanCallMembers"), *canCallMembers);
    }
    row.insert(QStringLiteral("updatedAt"), nowText());
    row.insert(WriteKeys::kColumn, key);
    // A right that was not stored does not stay shown as given (unless a newer value came in
    // meanwhile); one whose answer was lost stays shown until its look-up says.
    const auto putBack = [self, canSeePersonalInfo, canCallMembers, seeBefore, callBefore] {
        if (!self)
            return;
        bool changed = false;
        if (canSeePersonalInfo && self->trainerCanSeePersonalInfo == *canSeePersonalInfo) {
            changed = changed || seeBefore != *canSeePersonalInfo;
            self->trainerCanSeePersonalInfo = seeBefore;
        }
        if (canCallMembers && self->trainerCanCallMembers == *canCallMembers) {
            changed = changed || callBefore != *canCallMembers;
            self->trainerCanCallMembers = callBefore;
        }
        if (changed)
            self->refreshUI();
    };
    // The client pointer and the row are copied into the lambda, so the write does not need the
    // store to exist when it runs.
    Supabase::SupabaseClient *c = client;
    const StoreWrites::Write upsert
        = [c, row]() -> QCoro::Task<> { co_await c->from(QStringLiteral("settings")).upsert(row).execute(); };
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        co_await StoreWrites::once(upsert);
    } catch (const std::exception &e) {
        // A definite refusal is undone at once and passed on unchanged. With a lost answer the
        // right may well be stored, so undoing it here could show the opposite of what the
        // database holds.
        if (!WriteKeys::outcomeUnknown(e)) {
            putBack();
            throw;
        }
        unknown = WriteOutcomeUnknown(StoreWrites::keyLookUp(self, key, QStringLiteral("settings")));
    }
    if (unknown) {
        const WriteOutcomeUnknown::Check lookUp = unknown->isStored();
        const std::function<void()> undo = putBack;
        // The undo is tied to the look-up instead of running now, so the right returns to its old
        // value if the write turns out not to be stored. setEnrollmentFee works the other way
        // round: it takes the fee back first and shows it again when found.
        throw WriteOutcomeUnknown(
            *unknown, [lookUp, undo] { return StoreWrites::undoneUnlessStored(lookUp, undo); }, {});
    }
    if (self)
        refreshUI();
}

// Loads the row "receipt" into the cache. Errors are logged and not thrown, and they leave the
// cache and its loaded flag as they were, so callers look at receiptSettingsLoaded to see whether
// an answer came.
QCoro::Task<> AppStore::loadReceiptSettings()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    try {
        const Supabase::QueryResult result = co_await client->from(QStringLiteral("settings"))
                                                 .select()
                                                 .eq(QStringLiteral("gymId"), gym)
                                                 .eq(QStringLiteral("id"), QStringLiteral("receipt"))
                                                 .maybeSingle()
                                                 .execute();
        // A late answer for a gym that is no longer active is dropped.
        if (!self || self->activeGymId != gym)
            co_return;
        // A gym without the row gets an empty cache that still counts as loaded. That tells
        // "nothing stored" apart from "not read yet".
        receiptSettings = result.hasRow() ? Row(result.row()) : Row();
        receiptSettingsLoaded = true;
        refreshUI();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadReceiptSettings failed: ")
                + QString::fromUtf8(e.what());
    }
}

namespace {

// Gives the name a person knows for a settings column, used when writing changed columns. A column
// without a label of its own is shown by its raw name.
QString receiptLabel(const AppStore &store, const QString &column)
{
    static const QHash<QString, QString> labels = { { QStringLiteral("gymName"), QStringLiteral("Gym Name") },
        { QStringLiteral("address"), QStringLiteral("Address") },
        { QStringLiteral("contactPhone"), QStringLiteral("Contact Phone") },
        { QStringLiteral("contactEmail"), QStringLiteral("Contact Email") },
        { QStringLiteral("comments"), QStringLiteral("Terms & Conditions") },
        { QStringLiteral("signatureUrl"), QStringLiteral("Signature") } };
    // These labels depend on the store's tax label, which can change at run time, so they cannot
    // sit in the static table. With the label "VAT" they read "VAT Number" and "Enable VAT".
    if (column == QLatin1String("gstNumber"))
        return store.taxLabel + QStringLiteral(" Number");
    if (column == QLatin1String("enableGst"))
        return QStringLiteral("Enable ") + store.taxLabel;
    if (column == QLatin1String("cgst") || column == QLatin1String("sgst"))
        return column.toUpper();
    return labels.value(column, column);
}

} // namespace

// Saves the receipt form in one of two ways. With the row the form was opened on, just the changed
// fields are written; without it, or with an empty one, the whole row is upserted. The cache
// changes after the write is known to be stored, never before.
QCoro::Task<> AppStore::saveReceiptSettings(Row row, std::optional<Row> seen, QString writeKey)
{
    if (activeGymId.isEmpty() || memberMode)
        co_return;
    QPointer<AppStore> self(this);
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    const QString gym = activeGymId;
    // What the store shows once the settings are stored (found so later too).
    const auto takeSaved = [self, gym, row] {
        if (!self || self->activeGymId != gym)
            return;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            self->receiptSettings.insert(it.key(), it.value());
        self->receiptSettingsLoaded = true;
        self->refreshUI();
    };
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        if (seen && !seen->isEmpty()) {
            // The form opened on the stored row: only the fields changed on this desk are
            // written, and only while they still hold what the form showed, so what another
            // desk saved meanwhile in the other fields stays.
            DeskEdits::ColumnWrite edit;
            edit.table = QStringLiteral("settings");
            edit.key = { { QStringLiteral("gymId"), activeGymId },
                { QStringLiteral("id"), QStringLiteral("receipt") } };
            edit.seen = *seen;
            edit.wanted = row;
            // These columns identify the row or keep its state and are not edits of the form, so
            // they must not count as changed fields. The loop's key hides the write key of the
            // same name, which is meant again in the line after the loop.
            for (const char *key : { "gymId", "id", "updatedAt", "rowVersion" })
                edit.wanted.remove(QLatin1String(key));
            edit.alongside = { { QStringLiteral("updatedAt"), nowText() }, { WriteKeys::kColumn, key } };
            edit.label = [this](const QString &column) { return receiptLabel(*this, column); };
            co_await DeskEdits::writeChangedColumns(client, edit);
        } else {
            // The fixed columns are inserted after the copy, so they win over values of the same
            // name in the form's row, and the write always goes to the active gym's "receipt" row.
            Row stored = row;
            stored.insert(QStringLiteral("gymId"), activeGymId);
            stored.insert(QStringLiteral("id"), QStringLiteral("receipt"));
            stored.insert(QStringLiteral("updatedAt"), nowText());
            stored.insert(WriteKeys::kColumn, key);
            Supabase::SupabaseClient *c = client;
            const StoreWrites::Write upsert = [c, stored]() -> QCoro::Task<> {
                co_await c->from(QStringLiteral("settings")).upsert(stored).execute();
            };
            co_await StoreWrites::once(upsert);
        }
        if (!self)
            co_return;
        takeSaved();
    } catch (const std::exception &e) {
        // A definite failure is logged and rethrown, and the cache keeps its old values. A lost
        // answer skips both and is turned into a WriteOutcomeUnknown below.
        if (!WriteKeys::outcomeUnknown(e)) {
            qWarning().noquote() << QStringLiteral("❌ saveReceiptSettings failed: ")
                    + QString::fromUtf8(e.what());
            throw;
        }
        const std::function<void()> taken = takeSaved;
        // Carries takeSaved as the step for a write that is found stored, so the cache then gets
        // the same update as after a normal save.
        unknown = WriteOutcomeUnknown(StoreWrites::keyLookUp(self, key, QStringLiteral("settings")),
            [taken]() -> QCoro::Task<> { return StoreWrites::done(taken); });
    }
    if (unknown)
        throw *unknown;
}

// Puts the default settings in place and marks them as not loaded, so they are not taken for the
// gym's stored row. This differs from loadReceiptSettings finding no row, which leaves an empty
// cache marked as loaded.
void AppStore::resetReceiptSettingsCache()
{
    receiptSettingsLoaded = false;
    receiptSettings = defaultReceiptSettings();
}
