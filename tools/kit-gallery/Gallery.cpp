/*
 * Collects the gallery's sections and builds the page frame they share. Section files call add()
 * through static objects before main() runs, and sections() later hands out a sorted copy.
 */
#include "Gallery.h"

#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>

#include <algorithm>

namespace gallery {

namespace {
std::vector<Section> &registry()
{
    // Created on first use, because the order of static initialisation across source files is not
    // fixed; a plain global might not be constructed yet when the first section arrives.
    static std::vector<Section> all;
    return all;
}
} // namespace

void add(Section section)
{
    registry().push_back(std::move(section));
}

std::vector<Section> sections()
{
    std::vector<Section> out = registry();
    // Sections equal in both order and name keep their order of registration.
    std::stable_sort(out.begin(), out.end(), [](const Section &a, const Section &b) {
        return a.order != b.order ? a.order < b.order : a.name < b.name;
    });
    return out;
}

QWidget *page(const QString &title, QLayout *content)
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("galleryPage"));
    root->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(root);
    bar->setProperty("kind", QStringLiteral("appbar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    auto *titleLabel = new QLabel(title, bar);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(ui::Theme::font(ui::metric::AppBarTitleSize, QFont::DemiBold));
    barRow->addWidget(titleLabel);
    column->addWidget(bar);

    auto *body = new QWidget(root);
    // The body takes ownership of the layout and its widgets, so the caller must not delete them.
    // In a 720 pixel page it gets 664, what the bar leaves.
    body->setLayout(content);
    content->setContentsMargins(ui::pad::Page, ui::pad::Page, ui::pad::Page, ui::pad::Page);
    column->addWidget(body, 1);
    return root;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text.toUpper());
    label->setProperty("kind", QStringLiteral("hint"));
    QFont f = ui::Theme::font(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(f);
    label->setContentsMargins(4, 6, 0, 0);
    return label;
}

} // namespace gallery
