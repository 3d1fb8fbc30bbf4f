/*
 * Builds one gallery page of list tiles, settings tiles, avatars and badges, and registers it
 * during static initialisation. build() first has samplePhoto() paint an image to disk, then
 * passes its path to the avatars that should show a picture. member() assembles each person's row
 * from a tile, an avatar and a tinted badge. The unnamed namespace keeps build and reg local, so
 * other sections can use the same names.
 */
#include "Gallery.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Display.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace {

// A stand-in photo written to the temporary folder, so the loaded state can be shown
// without a network.
QString samplePhoto()
{
    const QString path = QDir::temp().filePath(QStringLiteral("kit-gallery-photo.png"));
    // The image starts with undefined pixels; the opaque gradient below covers the whole rect, so
    // none of them remain.
    QImage image(160, 160, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 160, 160);
    g.setColorAt(0, QColor(0xFF, 0x9F, 0x0A));
    g.setColorAt(1, QColor(0xBF, 0x3A, 0x8A));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(80, 62), 28, 28);
    // The shape runs from y = 100 to 190 in an image 160 high, so its lower part is clipped and
    // reads as shoulders. The circle above ends at y = 90, so the two translucent shapes don't
    // overlap.
    p.drawEllipse(QRectF(30, 100, 100, 90));
    // The painter must let go of the image before it is saved.
    p.end();
    // The name is fixed, so each run overwrites the same file instead of adding another.
    image.save(path);
    return path;
}

// The id is also the stem for the child ids: m1 gives m1Avatar and m1Status, so it must be unique
// on the page. Without a photo the avatar gets its name and an empty source.
ui::ListTile *member(const QString &id, const QString &name, const QString &sub, const QString &status,
    ui::Token color, const QString &photo = {})
{
    auto *tile = new ui::ListTile(id, name, sub);
    auto *avatar = new ui::Avatar(id + QStringLiteral("Avatar"), 42);
    avatar->setName(name);
    avatar->setSource(photo);
    tile->setLeading(avatar);
    auto *badge = new ui::Badge(id + QStringLiteral("Status"), status, color);
    badge->setTinted(true);
    tile->setTrailing(badge);
    tile->setClickable(true);
    return tile;
}

QWidget *build()
{
    // Written before any avatar is made, because both the first member row and the loaded avatar
    // below read this path.
    const QString photo = samplePhoto();
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Card with list tiles")));
    auto *card = new ui::Card(QStringLiteral("members"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(4, 6, 4, 6);
    rows->setSpacing(0);
    rows->addWidget(member(QStringLiteral("m1"), QStringLiteral("Rahul Sharma"),
        QStringLiteral("Gold · ends 12 Jan 2027"), QStringLiteral("Active"), ui::Token::Success, photo));
    auto *divider = new QFrame;
    // Style sheet selectors on a dynamic property are matched when the widget is polished, so the
    // property is set before the widget is shown.
    divider->setProperty("kind", QStringLiteral("divider"));
    rows->addWidget(divider);
    rows->addWidget(member(QStringLiteral("m2"), QStringLiteral("Ananya Iyer"),
        QStringLiteral("Monthly · ends in 3 days"), QStringLiteral("Due"), ui::Token::Warning));
    auto *divider2 = new QFrame;
    divider2->setProperty("kind", QStringLiteral("divider"));
    rows->addWidget(divider2);
    rows->addWidget(member(QStringLiteral("m3"), QStringLiteral("Vikram Rao"),
        QStringLiteral("Quarterly · ended 2 Dec 2026"), QStringLiteral("Expired"), ui::Token::Error));
    column->addWidget(card);

    column->addWidget(gallery::caption(QStringLiteral("Settings tiles")));
    auto *settings = new ui::Card(QStringLiteral("settings"));
    auto *srows = new QVBoxLayout(settings);
    srows->setContentsMargins(4, 6, 4, 6);
    srows->setSpacing(0);
    auto *plans = new ui::ListTile(QStringLiteral("plans"), QStringLiteral("Plans"));
    plans->setLeadingIcon(ui::Icon::Receipt);
    plans->setTrailingText(QStringLiteral("12"));
    plans->setClickable(true);
    srows->addWidget(plans);
    auto *staff = new ui::ListTile(
        QStringLiteral("staff"), QStringLiteral("Staff"), QStringLiteral("Reception and trainers"));
    staff->setLeadingIcon(ui::Icon::People);
    auto *count = new ui::Badge(QStringLiteral("staffCount"), QString());
    count->setCount(3);
    staff->setTrailing(count);
    srows->addWidget(staff);
    column->addWidget(settings);

    column->addWidget(gallery::caption(QStringLiteral("Avatars and badges")));
    auto *avatars = new QHBoxLayout;
    avatars->setSpacing(ui::pad::M);
    // Four cases side by side: a source only, a name only, neither, and a source path meant not to
    // exist.
    auto *loaded = new ui::Avatar(QStringLiteral("loaded"), 56);
    loaded->setSource(photo);
    auto *initial = new ui::Avatar(QStringLiteral("initial"), 56);
    initial->setName(QStringLiteral("Meera"));
    auto *placeholder = new ui::Avatar(QStringLiteral("placeholder"), 56);
    auto *failed = new ui::Avatar(QStringLiteral("failed"), 56);
    failed->setSource(QStringLiteral("/nonexistent/photo.jpg"));
    for (ui::Avatar *a : { loaded, initial, placeholder, failed }) {
        avatars->addWidget(a);
    }
    // The stretch takes the spare width, so the badges sit at the right edge.
    avatars->addStretch();
    auto *badge = new ui::Badge(QStringLiteral("count"), QString(), ui::Token::Error);
    badge->setCount(128);
    avatars->addWidget(badge, 0, Qt::AlignVCenter);
    avatars->addWidget(
        new ui::Badge(QStringLiteral("vip"), QStringLiteral("VIP"), ui::Token::Primary), 0, Qt::AlignVCenter);
    column->addLayout(avatars);
    column->addStretch(1);
    return gallery::page(QStringLiteral("Lists"), column);
}

gallery::Register reg { { QStringLiteral("05-lists"), QStringLiteral("Lists"), 50, { 420, 720 }, &build } };

} // namespace
