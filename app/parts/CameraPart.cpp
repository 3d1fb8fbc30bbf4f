// The camera's preview dialog, as a part of its own (ui/parts/ScreenParts.h).
#include "ui/screens/members/CameraCapture.h"

extern "C" Q_DECL_EXPORT QCoro::Task<QString> karvelloTakePhoto(
    QWidget *context, int maxDimension, int quality)
{
    return cameracapture::takePhoto(context, maxDimension, quality);
}
