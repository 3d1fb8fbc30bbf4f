/*
 * Turns one invoice row into a receipt PDF and names the file it is saved to. generatePdf takes
 * what it needs from the live store into an Inputs value, fetches the signature image, then has
 * buildPdf lay out the page from that snapshot, on a worker thread except on Windows. buildPdf
 * gets its figures from amounts and draws its blocks from top to bottom. The canvas holds a
 * vertical cursor the blocks share: a block measures its text, draws at absolute positions and
 * then advances the cursor by its own height, so a height computed beforehand has to match what is
 * drawn.
 */
#include "ui/screens/billing/ReceiptDocument.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "services/pdf/PdfLayer.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/Workers.h"
#include "ui/controls/Painting.h"
#include "ui/screens/billing/BillingRows.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "utils/CurrencyHelper.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <optional>

namespace receipt_screen {

namespace {

using billing_rows::firstOf;
using billing_rows::numberOr0;

// The receipt's palette.
const QColor kAccent = pdf::rgb(0x00A6B4);
const QColor kLabelFill = pdf::rgb(0xE9F3F5);
const QColor kSecondary = pdf::rgb(0x666666);
const QColor kFrame = pdf::rgb(0x444444);
constexpr double kBody = 12; // the document's default text size

// The fallback stands in only for an absent or null setting. A setting stored as an empty text is
// not replaced, so an emptied "gymName" does not turn into "GYM".
QString settingText(const Row &settings, const char *key, const QString &fallback = QString())
{
    const QVariant v = settings.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return fallback;
    return Rows::text(v);
}

// `text` wrapped into at most `maxLines` lines of `width`, the last one cut with "…" when the
// text goes on: however long a name, an address or a term is, every part of the receipt
// keeps its place on the page.
QString fit(pdf::Canvas &c, const QString &text, const QFont &font, double width, int maxLines)
{
    QFont measured = font;
    measured.setItalic(false); // italic is the upright face slanted, as wide as upright
    // Measured against the canvas's own device, so the breaks are those of the page and not of the
    // screen. The line separator keeps the result one string that still breaks where it was
    // measured to; callers can pass it to textHeight and text like any other.
    return ui::wrapLines(text, measured, width, maxLines, c.device()).join(QChar::LineSeparator);
}

// A label on the label fill, as wide as its text.
double labelBox(
    pdf::Canvas &c, double x, double y, const QString &text, double padX, double padY, double size = kBody)
{
    const QFont f = c.font(size);
    const double w = c.textWidth(text, f) + 2 * padX;
    // A width of 10000 keeps the text from wrapping, so this is the height of a single line. The
    // same trick gives the one-line heights further down.
    const double h = c.textHeight(text, f, 10000) + 2 * padY;
    c.box(QRectF(x, y, w, h), kLabelFill);
    c.text(QRectF(x + padX, y + padY, w, h), text, f);
    return h;
}

// A column of lines; returns its height.
double lines(pdf::Canvas &c, double x, double y, double width, const QList<std::pair<QString, QColor>> &rows,
    double size = kBody, double gap = 2)
{
    // Draws from `y` without moving the canvas cursor; the caller adds the returned height itself.
    // The gap goes between rows and not after the last: two rows 15 high with a gap of 2 return
    // 32.
    double used = 0;
    for (const auto &[text, color] : rows) {
        if (used > 0)
            used += gap;
        const QFont f = c.font(size);
        const double h = c.textHeight(text, f, width);
        c.text(
            QRectF(x, y + used, width, h), text, f, color, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        used += h;
    }
    return used;
}

} // namespace

// Strict on purpose of type: whole-number variants pass, and text is trimmed and must hold a whole
// number, so " 1500 " gives 1500. A variant holding the double 1500.0 gives 0, as does text that
// is no whole number.
qint64 toInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::QString:
        return Rows::wholeNumber(QVariant(value.toString().trimmed())).value_or(0);
    default:
        return 0; // decimals, flags, lists, nothing
    }
}

// The row's id stands in when the store resolves no number. The PDF's title, the number box and
// the file name all take the number from here, so they agree.
QString safeInvoiceNo(const QVariantMap &invoice)
{
    const QString number = AppStore::resolveInvoiceNo(invoice);
    if (!number.isEmpty())
        return number;
    return Rows::text(invoice.value(QStringLiteral("id")));
}

// Day first, for the receipt's date box; the plan's period goes through invoice_screen::formatDate
// instead. An invalid date gives an empty text.
QString formatDate(const QDateTime &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The number is the one variable part of the name and may hold characters a file system refuses,
// such as "/", hence the pass through safeFileName.
QString fileName(const QVariantMap &invoice)
{
    return QStringLiteral("invoice_") + pdf::safeFileName(safeInvoiceNo(invoice)) + QStringLiteral(".pdf");
}

// absolutePath is the folder without the file, so "/home/a/invoice_12.pdf" reads as
// "invoice_12.pdf in /home/a", with backslashes on Windows.
QString savedText(const QString &path)
{
    const QFileInfo file(path);
    return QStringLiteral("✅ Saved ") + file.fileName() + QStringLiteral(" in ")
        + QDir::toNativeSeparators(file.absolutePath());
}

// Works in whole currency units. Price 1000, enrollment fee 200, discount 100 and a rate of 18
// with no stored tax give a subtotal of 1100, a tax of 198 and a total of 1298; with 1000 paid,
// 298 is due.
Amounts amounts(const QVariantMap &invoice)
{
    Amounts a;
    a.price = toInt(firstOf(invoice, { "price", "planPrice" }));
    a.enrollmentFee = toInt(invoice.value(QStringLiteral("enrollmentFee")));
    a.discount = toInt(invoice.value(QStringLiteral("discount")));
    a.paid = toInt(firstOf(invoice, { "paid", "amount", "amountPaid" }));
    // Only a real boolean or the text "true" in any letter case switches tax on. A number 1 or an
    // absent flag leaves it off, whatever rate is stored.
    const QVariant flag = invoice.value(QStringLiteral("gstEnabled"));
    const bool flagOn = (flag.typeId() == QMetaType::Bool && flag.toBool())
        || (flag.typeId() == QMetaType::QString && flag.toString().toLower() == QLatin1String("true"));
    a.rate = numberOr0(invoice.value(QStringLiteral("gstRate")));
    const double stored = numberOr0(invoice.value(QStringLiteral("gstAmount")));
    // A discount larger than price and fee together bills nothing instead of going negative: 500
    // less 800 gives 0.
    a.subtotal = std::max<qint64>(0, a.price + a.enrollmentFee - a.discount);
    // Tax only for an invoice that carries it: a stored tax on an invoice whose tax is off
    // (or at rate 0) is not billed.
    a.taxOn = flagOn && a.rate > 0;
    if (a.taxOn) {
        // A stored tax other than 0 wins over the rate, even when the two disagree; the rate is
        // applied only when no tax is stored. 999 at 18 percent is 179.82, rounded to 180.
        const double tax = stored == 0 ? double(a.subtotal) * a.rate / 100.0 : stored;
        a.tax = qint64(Rows::roundHalfAway(tax));
    }
    a.total = a.subtotal + a.tax;
    // Paying 1500 on a total of 1298 leaves 0 due, not -202. The upper bound is itself held at 0
    // or more because std::clamp needs its bounds in order, and a negative stored tax could push
    // the total below 0.
    a.due = std::clamp<qint64>(a.total - a.paid, 0, std::max<qint64>(0, a.total));
    return a;
}

// Reads its data from `in` and not from the store's instance, which is what lets generatePdf run
// it on another thread; a new field for the receipt belongs in Inputs, filled there. Empty
// settings throw before anything is drawn.
QByteArray buildPdf(const Inputs &in)
{
    if (in.settings.isEmpty())
        throw AppError(QStringLiteral("Receipt settings missing"));
    const QVariantMap &inv = in.invoice;
    // Without a formatter the amount is printed as a bare whole number, its fraction dropped.
    const auto money = [&](double v) { return in.money ? in.money(v) : QString::number(qint64(v)); };

    // Settings.
    const QString gymName = settingText(in.settings, "gymName", QStringLiteral("GYM"));
    const QString gymAddress = settingText(in.settings, "address");
    const QString gymPhone = settingText(in.settings, "contactPhone");
    const QString gymEmail = settingText(in.settings, "contactEmail");
    const QString taxNumber = settingText(in.settings, "gstNumber");
    const QString terms = settingText(in.settings, "comments");

    // Invoice and member.
    const QString memberId = Rows::text(firstOf(inv, { "memberId", "member" }));
    // Copied out of the row, so the pointer from memberById is needed for this one statement. An
    // unknown id leaves the map empty, and the lookups in it below then find nothing.
    QVariantMap member;
    if (!memberId.isEmpty() && in.memberById) {
        if (const Row *row = in.memberById(memberId))
            member = QVariantMap(*row);
    }
    // The invoice's own name, phone and address come first; the member's record fills in only what
    // the invoice lacks. With a name in neither, "Member" is printed.
    QVariant nameValue = firstOf(inv, { "memberName", "name" });
    if (!nameValue.isValid())
        nameValue = firstOf(member, { "name" });
    const QString memberName = nameValue.isValid() ? Rows::text(nameValue) : QStringLiteral("Member");
    QVariant phoneValue = firstOf(inv, { "memberPhone" });
    if (!phoneValue.isValid())
        phoneValue = firstOf(member, { "phone" });
    QVariant addressValue = firstOf(inv, { "memberAddress" });
    if (!addressValue.isValid())
        addressValue = firstOf(member, { "address" });
    // What the operator may not see is not written: the phone masked as every list masks
    // it, the address left out.
    const QString memberPhone = in.personalDetails
        ? Rows::text(phoneValue)
        : phone_text::shown(Rows::text(phoneValue).trimmed(), false);
    const QString memberAddress = in.personalDetails ? Rows::text(addressValue) : QString();
    const QString number = safeInvoiceNo(inv);
    // The first of the three keys that reads as a date wins, in this order. When none does, the
    // receipt is dated with the time given in `in`, or with the clock when that is invalid.
    std::optional<QDateTime> date;
    for (const char *key : { "date", "time", "createdAt" }) {
        if (!date)
            date = AppStore::safeDate(inv.value(QLatin1String(key)));
    }
    const QDateTime receiptDate = date.value_or(in.now.isValid() ? in.now : Clock::now());
    const QString plan = Rows::text(inv.value(QStringLiteral("plan"))).trimmed();
    const QString session = Rows::text(firstOf(inv, { "extraSession", "session" })).trimmed();
    // Taken through text so that a number and a padded text such as " 30 " read alike. What is no
    // whole number leaves this empty, and the plan is shown without a day count.
    const std::optional<qint64> days
        = Rows::wholeNumber(QVariant(Rows::text(firstOf(inv, { "days", "planDays" })).trimmed()));
    const auto start = AppStore::safeDate(inv.value(QStringLiteral("startDate")));
    const auto end = AppStore::safeDate(inv.value(QStringLiteral("endDate")));
    const Amounts a = amounts(inv);

    const QString planColumn = session.isEmpty() ? QStringLiteral("GYM") : session;
    QString planType = QStringLiteral("—");
    if (!plan.isEmpty()) {
        planType = plan;
        if (days && *days >= 1)
            planType += QStringLiteral(" (") + screenhelpers::dayCount(*days) + QStringLiteral(")");
    }
    // Both dates are needed; with one missing the text stays empty and the table leaves out the
    // line.
    const QString period = start && end ? QStringLiteral(" (") + invoice_screen::formatDate(*start)
            + QStringLiteral(" - ") + invoice_screen::formatDate(*end) + QStringLiteral(")")
                                        : QString();

    pdf::Canvas c(pdf::Margins { 40, 36, 40, 36 }, QStringLiteral("Invoice ") + number);
    // Horizontal positions below run from 0 to W.
    const double W = c.width();

    // 1. Header: the gym's name, and the date and number boxes.
    {
        const QFont big = c.font(28);
        const QFont body = c.font(kBody);
        const QString dateText = QStringLiteral("Date : ") + formatDate(receiptDate);
        // A number too long for half the page is cut, so the gym's name keeps its room.
        const QString numberText = fit(c, QStringLiteral("Invoice No : ") + number, body, W / 2 - 20, 1);
        // The 20 is 10 of padding on each side. With W at 500 the number's text is held to 230, so
        // its box takes at most 250 and, unless the date is wider, the name keeps at least 238.
        const double boxW = std::max(c.textWidth(dateText, body), c.textWidth(numberText, body)) + 20;
        const double boxH = c.textHeight(dateText, body, 10000) + 12;
        const double nameW = std::max(10.0, W - boxW - 12);
        const QString shownName = fit(c, gymName.toUpper(), big, nameW, 2);
        const double nameH = c.textHeight(shownName, big, nameW);
        c.text(QRectF(0, 0, nameW, nameH), shownName, big, kAccent,
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        double y = 0;
        // Each box is as wide as its own text and set against the right edge, so their left edges
        // may differ.
        for (const QString &t : { dateText, numberText }) {
            const double w = c.textWidth(t, body) + 20;
            c.box(QRectF(W - w, y, w, boxH), {}, kFrame);
            c.text(QRectF(W - w + 10, y + 6, w, boxH), t, body);
            y += boxH + 6;
        }
        // The loop leaves y one gap below the second box: boxes 28 high end at 62 while y stands
        // at 68, hence the 6 taken off. The taller of name and boxes decides where the next block
        // starts.
        c.advance(std::max(nameH, y - 6));
    }
    c.advance(24);

    // 3. From and bill-to columns.
    {
        const double colW = (W - 24) / 2;
        const double top = c.y();
        // Draws one column from `top` and returns its height without touching the cursor. That
        // lets both columns start level, after which the cursor moves once, by the taller.
        const auto column = [&](double x, const QString &label, const QString &name,
                                const QList<std::pair<QString, QColor>> &details) {
            double y = top + labelBox(c, x, top, label, 6, 6);
            y += 6;
            y += lines(c, x, y, colW, { { fit(c, name.toUpper(), c.font(kBody), colW, 2), Qt::black } });
            if (!details.isEmpty())
                y += 2 + lines(c, x, y, colW, details);
            return y - top;
        };
        // Each detail in its lines: an address in three, the others in one.
        const QFont body = c.font(kBody);
        // An empty detail adds no row, so the ones after it move up instead of leaving a blank
        // line.
        const auto detail = [&](QList<std::pair<QString, QColor>> &out, const QString &t, int maxLines) {
            if (!t.isEmpty())
                out.append({ fit(c, t, body, colW, maxLines), kSecondary });
        };
        QList<std::pair<QString, QColor>> from;
        detail(from, gymPhone, 1);
        detail(from, gymAddress, 3);
        detail(from, gymEmail, 1);
        // Tested before the prefix is added: "GSTIN: " alone is not empty and would get past the
        // check in `detail`.
        if (!taxNumber.isEmpty())
            detail(from, QStringLiteral("GSTIN: ") + taxNumber, 1);
        QList<std::pair<QString, QColor>> to;
        detail(to, memberPhone, 1);
        detail(to, memberAddress, 3);
        const double left = column(0, QStringLiteral("FROM"), gymName, from);
        const double right = column(colW + 24, QStringLiteral("BILL TO"), memberName, to);
        c.advance(std::max(left, right));
    }
    c.advance(20);

    // 5. The plan table.
    {
        // Columns in the ratio 2.2 : 2.0 : 1.2, so a width of 540 gives 220, 200 and 120. The last
        // takes what remains, which makes the three add up to W exactly.
        const double unit = W / (2.2 + 2.0 + 1.2);
        const double w1 = 2.2 * unit;
        const double w2 = 2.0 * unit;
        const double w3 = W - w1 - w2;
        const QFont body = c.font(kBody);
        const QFont small = c.font(10, true);
        const double headH = c.textHeight(QStringLiteral("PLAN"), body, 10000) + 12;
        const QString planShown = fit(c, planColumn, body, w1 - 16, 2);
        const QString typeShown = fit(c, planType, body, w2 - 16, 2);
        const QString periodShown = fit(c, period, small, w2 - 16, 2);
        const double typeH = c.textHeight(typeShown, body, w2 - 16);
        const double periodH = period.isEmpty() ? 0 : c.textHeight(periodShown, small, w2 - 16);
        // The taller cell sets the row. The plan type and period have 6 above and below, the plan
        // name 8: with a type 15 high, a period of 12 and a name of 15 the cells need 39 and 31,
        // so the row is 39.
        const double rowH = std::max(typeH + periodH + 12, c.textHeight(planShown, body, w1 - 16) + 16);
        // Asks for head and row together, so they are not parted. The cursor is read only
        // afterwards, since making room may move it; the blocks below keep the same order.
        c.ensureSpace(headH + rowH);
        const double y = c.y();
        c.box(QRectF(0, y, W, headH), kLabelFill);
        c.text(QRectF(8, y + 6, w1 - 16, headH), QStringLiteral("PLAN"), body);
        c.text(QRectF(w1 + 8, y + 6, w2 - 16, headH), QStringLiteral("PLAN TYPE"), body);
        c.text(QRectF(w1 + w2 + 8, y + 6, w3 - 16, headH), QStringLiteral("Amount"), body);
        const double r = y + headH;
        c.text(QRectF(8, r + 8, w1 - 16, rowH - 16), planShown, body, Qt::black,
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        c.text(QRectF(w1 + 8, r + 6, w2 - 16, typeH), typeShown, body, Qt::black,
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        if (!period.isEmpty()) {
            c.text(QRectF(w1 + 8, r + 6 + typeH, w2 - 16, periodH), periodShown, small, Qt::black,
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        }
        // The subtotal: after the discount and before tax. It differs from the breakdown's first
        // row whenever there is a discount.
        c.text(QRectF(w1 + w2 + 8, r + 8, w3 - 16, rowH - 16), money(double(a.subtotal)), body, Qt::black,
            Qt::AlignRight | Qt::AlignTop);
        // Grid.
        c.box(QRectF(0, y, W, headH + rowH), {}, kFrame);
        c.line(0, r, W, r, kFrame, 0.8);
        c.line(w1, y, w1, r + rowH, kFrame, 0.8);
        c.line(w1 + w2, y, w1 + w2, r + rowH, kFrame, 0.8);
        c.advance(headH + rowH);
    }

    // 6. The price breakdown.
    {
        const QFont body = c.font(kBody);
        const QFont head = c.font(14);
        QList<std::pair<QString, QString>> rows;
        // Shown before the discount, so the rows lead to the total: 1200 - 100 + 198 = 1298. They
        // do not add up when the discount exceeds price and fee, as the subtotal is then held at
        // 0.
        rows.append({ QStringLiteral("Plan + Enrollment"), money(double(a.price + a.enrollmentFee)) });
        rows.append({ QStringLiteral("Discount"),
            a.discount < 1 ? QStringLiteral("—") : QStringLiteral("- ") + money(double(a.discount)) });
        // A tax that rounds to 0 gets no row: 18 percent of 2 is 0.36, stored as 0.
        if (a.taxOn && a.tax > 0) {
            rows.append(
                { in.taxLabel + QStringLiteral(" (") + QString::number(a.rate, 'f', 1) + QStringLiteral("%)"),
                    money(double(a.tax)) });
        }
        const QList<std::pair<QString, QString>> totals = {
            { QStringLiteral("Total Amount"), money(double(a.total)) },
            { QStringLiteral("Paid Amount"), money(double(a.paid)) },
            { QStringLiteral("Remaining Due"), money(double(a.due)) },
        };
        const double lineH = c.textHeight(QStringLiteral("Ag"), body, 10000);
        const double headH = c.textHeight(QStringLiteral("Price Breakdown"), head, 10000);
        const double gap = 4;
        // The frame is drawn before its contents, so this sum has to mirror the steps of y below;
        // a row or a space added there must be added here. With a heading of 18, lines of 15 and
        // three rows in each list it is 14 + 18 + 10 + 6 * 19 + 8 + 14 - 4 = 174. The last gap
        // comes off because no row follows it.
        const double height
            = 14 + headH + 10 + (rows.size() + totals.size()) * (lineH + gap) + 8 /*divider*/ + 14 - gap;
        c.ensureSpace(height);
        const double top = c.y();
        c.box(QRectF(0, top, W, height), {}, kFrame);
        double y = top + 14;
        c.text(QRectF(14, y, W - 28, headH), QStringLiteral("Price Breakdown"), head);
        y += headH + 10;
        // Label and amount share one rectangle, one aligned left and the other right. It moves the
        // enclosing y on by a line and a gap, so the order of calls is the order on the page.
        const auto pair = [&](const std::pair<QString, QString> &row) {
            c.text(QRectF(14, y, W - 28, lineH), row.first, body);
            c.text(QRectF(14, y, W - 28, lineH), row.second, body, Qt::black, Qt::AlignRight | Qt::AlignTop);
            y += lineH + gap;
        };
        for (const auto &row : rows)
            pair(row);
        c.line(14, y + 2, W - 14, y + 2, kFrame, 0.6);
        // The 8 counted for the divider in the height above.
        y += 8;
        for (const auto &row : totals)
            pair(row);
        c.advance(height);
    }

    // 7. The total bar.
    {
        const QFont body = c.font(kBody);
        const double h = c.textHeight(QStringLiteral("Total"), body, 10000) + 16;
        c.ensureSpace(h);
        const double y = c.y();
        c.box(QRectF(0, y, W, h), kLabelFill, kFrame);
        c.text(QRectF(10, y + 8, W - 20, h - 16), QStringLiteral("Total"), body);
        // The full total with tax, not reduced by what was paid; the remaining due appears only in
        // the breakdown.
        c.text(QRectF(10, y + 8, W - 20, h - 16), money(double(a.total)), body, Qt::black,
            Qt::AlignRight | Qt::AlignTop);
        c.advance(h);
    }
    c.advance(16);

    // 9. Terms and the signature.
    {
        // Two thirds for the terms and one for the signature, with 16 between: a width of 496
        // gives 320, 16 and 160.
        const double unit = (W - 16) / 3;
        const double leftW = 2 * unit;
        const double rightX = leftW + 16;
        const double rightW = W - rightX;
        QList<std::pair<QString, QColor>> termLines;
        double termSize = 9;
        const QFont labelFont = c.font(kBody);
        // Must equal the height labelBox returns for this label, whose vertical padding of 4 is
        // passed in below; the box is sized before the label is drawn.
        const double labelH = c.textHeight(QStringLiteral("TERMS & CONDITIONS"), labelFont, 10000) + 8;
        double termsH = 0;
        if (terms.isEmpty()) {
            termLines.append({ QStringLiteral("—"), kSecondary });
            termSize = 10;
            termsH = c.textHeight(QStringLiteral("—"), c.font(termSize), leftW - 20) + 4;
        } else {
            // Each term in at most three lines, and no more terms than the rest of the page
            // holds: the last one shown ends in "…" when more follows.
            const QFont termFont = c.font(termSize);
            const double lineH = c.textHeight(QStringLiteral("Ag"), termFont, 10000);
            const double room = std::max(130.0, c.height() - c.y()) - (10 + labelH + 8 + 10);
            // A budget in whole lines: room for 100 with lines of 12 gives int(104 / 12) - 1 = 7.
            // Each term is charged its lines plus one for the gap, though the gap is drawn only 4
            // high, so the estimate leans to the short side. One line is granted even when there
            // is no room.
            int linesLeft = std::max(1, int((room + 4) / lineH) - 1);
            const QStringList parts = terms.split(QLatin1Char('\n'));
            for (int i = 0; i < parts.size() && linesLeft > 0; ++i) {
                // Numbers follow the setting's lines, blank ones included, since split keeps empty
                // parts.
                const QString whole = QString::number(i + 1) + QStringLiteral(". ") + parts.at(i);
                QStringList shown
                    = ui::wrapLines(whole, termFont, leftW - 20, std::min(3, linesLeft), c.device());
                const bool more = i + 1 < parts.size();
                if (more && int(shown.size()) + 1 > linesLeft && !shown.last().endsWith(QChar(0x2026))) {
                    // Out of room with terms still to come: this line says the list goes on.
                    shown.last()
                        = QFontMetricsF(termFont, c.device())
                              .elidedText(shown.last() + QStringLiteral(" …"), Qt::ElideRight, leftW - 20);
                }
                linesLeft -= int(shown.size());
                const QString text = shown.join(QChar::LineSeparator);
                termLines.append({ text, kSecondary });
                termsH += c.textHeight(text, termFont, leftW - 20) + 4;
                linesLeft -= 1; // the gap between terms
            }
        }
        // termsH holds a gap of 4 after each term, the last one too, which is taken off here:
        // terms of 24 and 12 sum to 44 and are drawn 40 high. The box is at least 130 high,
        // however short the terms.
        const double boxH = std::max(130.0, 10 + labelH + 8 + termsH - 4 + 10);

        // Without an image a blank space 90 high stays under the caption.
        double sigH = 90;
        double sigW = 0;
        if (!in.signature.isNull()) {
            // Fitted into the column's width and a height of 120 with its proportions kept: 400 by
            // 200 in a column of 160 becomes 160 by 80. A small image is enlarged in the same way.
            const QSizeF fitted
                = QSizeF(in.signature.size()).scaled(QSizeF(rightW, 120), Qt::KeepAspectRatio);
            sigW = fitted.width();
            sigH = fitted.height();
        }
        const QFont italic = c.font(kBody, true);
        const double captionH = c.textHeight(QStringLiteral("Auth. Signature"), italic, 10000);
        // Mirrors the steps of ry below: 24 above the caption, the caption, 8, then the signature.
        // A change to one needs the other.
        const double rightH = 24 + captionH + 8 + sigH;
        c.ensureSpace(std::max(boxH, rightH));
        const double top = c.y();
        c.box(QRectF(0, top, leftW, boxH), {}, kFrame);
        double y = top + 10;
        y += labelBox(c, 10, y, QStringLiteral("TERMS & CONDITIONS"), 6, 4);
        y += 8;
        // Size and gap have to be those termsH was summed with, or the text no longer matches its
        // frame.
        lines(c, 10, y, leftW - 20, termLines, termSize, 4);

        double ry = top + 24;
        c.text(QRectF(rightX, ry, rightW, captionH), QStringLiteral("Auth. Signature"), italic, Qt::black,
            Qt::AlignHCenter | Qt::AlignTop);
        ry += captionH + 8;
        if (!in.signature.isNull())
            c.image(QRectF(rightX + (rightW - sigW) / 2, ry, sigW, sigH), in.signature);
        c.advance(std::max(boxH, rightH));
    }
    return c.finish();
}

// The invoice is taken by value because the coroutine outlives the call: a reference could dangle
// after the first co_await. A failure reaches the awaiting caller as an AppError, whether the
// settings are missing or the layout threw.
QCoro::Task<QByteArray> generatePdf(QVariantMap invoice)
{
    AppStore &store = AppStore::instance();
    // Checked here as well as in buildPdf, so that missing settings fail before the signature is
    // fetched.
    if (store.receiptSettings.isEmpty())
        throw AppError(QStringLiteral("Receipt settings missing"));
    Inputs in;
    in.invoice = invoice;
    in.settings = store.receiptSettings;
    in.taxLabel = store.taxLabel;
    // The member and the currency are read here, on the window's thread (the store's member
    // index is its own); the document is laid out and written on a worker.
    const QString memberId = Rows::text(firstOf(invoice, { "memberId", "member" }));
    const Row *found = memberId.isEmpty() ? nullptr : store.cachedMember(memberId);
    // A copy, because the store may change its rows while this coroutine is suspended and the
    // pointer could then be stale.
    const std::optional<Row> member = found ? std::optional<Row>(*found) : std::nullopt;
    // Answers for this invoice's member only. The pointer it returns leads into the lambda's own
    // copy, so it is good only as long as that lambda lives.
    in.memberById = [memberId, member](const QString &id) -> const Row * {
        return member && id == memberId ? &*member : nullptr;
    };
    in.money = [code = store.currencyCode](double v) { return CurrencyHelper::format(v, code); };
    in.now = Clock::now();
    // Settled here with the rest of the store's state; buildPdf sees just the resulting flag.
    in.personalDetails = trainer_rules::seesPersonalDetails(
        AdminStore::operatorIsTrainer(), store.trainerCanSeePersonalInfo);

    const QString link = Rows::text(in.settings.value(QStringLiteral("signatureUrl"))).trimmed();
    const QString scheme = QUrl(link).scheme().toLower();
    // A link with another scheme, or none, is not fetched, and the receipt is made with the blank
    // signature space.
    if (!link.isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        // The coroutine may be suspended here while the store moves on; the receipt keeps the
        // settings, member and currency copied above. Getting no bytes is no failure, the
        // signature is just left out.
        const std::optional<QByteArray> bytes = co_await AdminStore::instance().fetchReceiptSignature(link);
        if (bytes)
            in.signature = QImage::fromData(*bytes); // null when it is not an image: left out
    }
    // The document's fonts are registered here first: the worker finds them ready.
    (void)pdf::documentFontFamilies();
    // The outcome of the layout as plain data: the document, or the text of what went wrong. An
    // exception thus crosses from the worker as a value and is thrown again after the wait.
    struct Made
    {
        QByteArray bytes;
        QString failure;
    };
    // Captures `in` by copy, so the worker has its own inputs and does not reach into the
    // coroutine's frame.
    const auto make = [in] {
        try {
            return Made { buildPdf(in), {} };
        } catch (const std::exception &e) {
            return Made { {}, QString::fromUtf8(e.what()) };
        }
    };
#ifdef Q_OS_WIN
    // Text is drawn off the window's thread only where the platform's fonts allow it.
    Made made = make();
#else
    // Made apart from the co_await: a lambda holding values as a temporary of the awaited
    // expression is destroyed twice by this compiler.
    QFuture<Made> work = QtConcurrent::run(Workers::pool(), make);
    // The window's thread is free to handle events until the worker is done.
    Made made = co_await work;
#endif
    if (!made.failure.isEmpty())
        throw AppError(made.failure);
    co_return made.bytes;
}

} // namespace receipt_screen
