#pragma once

#include <QWidget>

// A page that only names itself: stands in for pages whose screens are not there yet.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};
