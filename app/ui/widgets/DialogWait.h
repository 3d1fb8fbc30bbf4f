#pragma once

#include <QPointer>

namespace ui {
class PrimaryButton;
}

// While it lives, a dialog shows that it waits for the backend: its button turns into a
// progress ring and takes no press. A dialog that showed nothing while its save waited (for
// as long as the client's time limit, with the backend stopped) looked as if the press had
// not been taken.
class DialogWait
{
public:
    explicit DialogWait(ui::PrimaryButton *button);
    ~DialogWait();
    DialogWait(const DialogWait &) = delete;
    DialogWait &operator=(const DialogWait &) = delete;

private:
    QPointer<ui::PrimaryButton> m_button;
};
