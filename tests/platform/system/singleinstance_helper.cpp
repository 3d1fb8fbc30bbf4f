// A second program for the single-instance test: it starts on the given channel with the
// given link and reports its role. With "serve" it stays up as the running instance,
// prints "ready", then prints the first link handed to it and ends.
#include "system/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    SingleInstance instance(args.at(1));
    const SingleInstance::Role role = instance.start(args.at(2), 3000);
    if (role == SingleInstance::Role::Forwarded)
        return 0;
    if (role != SingleInstance::Role::Primary)
        return 4;
    if (args.size() < 4 || args.at(3) != QLatin1String("serve"))
        return 3;
    QObject::connect(&instance, &SingleInstance::messageReceived, &application, [](const QString &link) {
        std::printf("received:%s\n", qPrintable(link));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
