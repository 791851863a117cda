#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <functional>

namespace yemaro {

struct AppServices;

// The nest screen's start-up line as the screen sees it: whether there is a line, what it
// says, whether it tells a round in progress ("Ver sorteo" beside it), and where the wallet's
// history is read from. The line behind it also follows the wallet's draws, which the nest
// screen has no business knowing: the program's composition root makes it and installs it
// here (programLine), where every nest screen finds it.
class APP_EXPORT StartupLine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program makes one and the nest screens share it")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString texto READ texto NOTIFY changed)
    // The line tells a round in progress ("Ver sorteo" beside it), not the last one's end.
    Q_PROPERTY(bool enCurso READ enCurso NOTIFY changed)

public:
    struct Origen
    {
        QString rpcUrl;
        QString contractAddress;
        QString contractAbi;
        QString jugador;
        quint64 chainId = 0;
        quint64 primerBloque = 0;
        QString carpetaCache;
        // For "Mis sorteos", opened from a notification.
        QString userId;
        QString userIdSignature;
        friend bool operator==(const Origen &, const Origen &) = default;
    };

    // Makes a line of its own for a nest screen that was handed none (a test of one screen).
    using Maker = std::function<StartupLine *(const AppServices &services, QObject *parent)>;

    explicit StartupLine(QObject *parent = nullptr) : QObject(parent) {}

    // Reads the wallet's history for this origin; the same origin again changes nothing,
    // another one starts over.
    virtual QCoro::Task<> buscar(Origen origen) = 0;

    virtual bool visible() const = 0;
    virtual bool enCurso() const = 0;
    virtual QString texto() const = 0;

    // "Ver sorteo".
    Q_INVOKABLE virtual void ver() = 0;

    // The parameters "Mis sorteos" is opened with for the wallet of this origin.
    static QVariantMap parametrosMisSorteos(const Origen &origen);

    // The line of a nest screen handed none, made by what the composition root installed.
    static StartupLine *make(const AppServices &services, QObject *parent);
    static void setMaker(Maker maker);

    // The program's one line, which outlives every screen; none in tests of one screen, where
    // each nest screen makes its own. Not owned here: gone when its owner deletes it.
    static StartupLine *programLine();
    static void setProgramLine(StartupLine *line);

Q_SIGNALS:
    void changed();
};

} // namespace yemaro
