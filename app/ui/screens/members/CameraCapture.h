#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// Takes one picture with the system's camera: a preview dialog with "Capture" and "Cancel".
// Completes with the picture's path (a JPEG in the temporary folder, at most maxDimension
// on its longer side), or empty when the user cancelled. Throws AppError when the computer
// has no camera or the camera fails.
namespace cameracapture {
QCoro::Task<QString> takePhoto(QWidget *context, int maxDimension, int quality);
}
