#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QLayout;
class QWidget;

namespace gallery {

// One picture of the gallery: a page built by `build`, grabbed at `size` into
// "<name>.png". Sections are sorted by `order`, then by name.
struct Section
{
    QString name;
    QString title;
    int order = 100;
    QSize size { 420, 720 };
    std::function<QWidget *()> build;
};

void add(Section section);
std::vector<Section> sections();

// Put `static gallery::Register r{{...}};` in a section file to add it.
struct Register
{
    explicit Register(Section section) { add(std::move(section)); }
};

// Page furniture shared by the sections, so every picture looks like a page of the app:
// an app bar with the title and a scroll-less column below it.
QWidget *page(const QString &title, QLayout *content);
// A small grey caption above a group of controls.
QLabel *caption(const QString &text);

} // namespace gallery
