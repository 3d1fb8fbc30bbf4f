#pragma once

#include <QString>

#include <chrono>

class QWidget;

// The shared outcome dialogs. Both open over the window of `context`, ignore a click
// outside, close themselves, and return at once (they do not wait for the dialog).

// "Action Failed" with the message; closes after 2 s.
void showStatusDialog(QWidget *context, const QString &message);

// A check mark, the title and the message; closes after dismissAfter. With
// goBackToDashboard, the page that opened it is then closed too (when it still exists and
// its navigator can close a page).
void showSuccessDialog(QWidget *context, const QString &message, const QString &title,
    std::chrono::milliseconds dismissAfter = std::chrono::seconds(1), bool goBackToDashboard = false);

namespace StatusDialogs {
constexpr int kStatusCloseMs = 2000;
}
