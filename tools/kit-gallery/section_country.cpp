#include "Gallery.h"

#include "ui/country/CountryPicker.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace {

// Looks like the bottom sheet that hosts the picker in the app: surface colour, rounded
// top corners, a drag handle and a title.
class SheetFrame : public QWidget
{
public:
    SheetFrame()
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 22, 0, 0);
        auto *title = new QLabel(QStringLiteral("Select Country"));
        title->setAlignment(Qt::AlignCenter);
        title->setFont(ui::Theme::font(17, QFont::DemiBold));
        column->addWidget(title);
        auto *picker = new ui::CountryPicker(QStringLiteral("countryPicker"));
        picker->setCurrentCode(QStringLiteral("IN"));
        picker->list()->scrollToTop();
        column->addWidget(picker, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::color(ui::Token::Surface));
        const qreal r = ui::radius::Sheet;
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.setBrush(ui::Theme::color(ui::Token::Hint));
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 8, 40, 4), 2, 2);
    }
};

QWidget *build()
{
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    // The page behind the sheet, dimmed by the modal barrier.
    QColor dim = ui::Theme::color(ui::Token::Background).darker(160);
    pal.setColor(QPalette::Window, dim);
    root->setPalette(pal);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 80, 0, 0);
    column->addWidget(new SheetFrame, 1);
    return root;
}

gallery::Register reg{{QStringLiteral("08-country"), QStringLiteral("Country picker"), 80, {420, 720}, &build}};

} // namespace
