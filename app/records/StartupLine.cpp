/*
 * Keeps one factory and one shared line for the whole process behind static functions, so a screen
 * reaches either without knowing the concrete class.
 */
#include "records/StartupLine.h"

#include <QPointer>

namespace yemaro {

namespace {
StartupLine::Maker &installedMaker()
{
    static StartupLine::Maker maker;
    return maker;
}

QPointer<StartupLine> &installedLine()
{
    // Turns null by itself when the line is destroyed, so programLine() then gives nullptr.
    static QPointer<StartupLine> line;
    return line;
}
} // namespace

QVariantMap StartupLine::parametrosMisSorteos(const Origen &origen)
{
    // The origin's primerBloque and carpetaCache are not handed on.
    return {{QStringLiteral("rpcUrl"), origen.rpcUrl},
            {QStringLiteral("contractAddress"), origen.contractAddress},
            {QStringLiteral("contractAbi"), origen.contractAbi},
            {QStringLiteral("publicAddress"), origen.jugador},
            {QStringLiteral("userId"), origen.userId},
            {QStringLiteral("userIdSignature"), origen.userIdSignature},
            {QStringLiteral("chainId"), qint64(origen.chainId)}};
}

StartupLine *StartupLine::make(const AppServices &services, QObject *parent)
{
    const Maker &maker = installedMaker();
    // With no maker set, or an empty one, the caller gets nullptr.
    return maker ? maker(services, parent) : nullptr;
}

void StartupLine::setMaker(Maker maker)
{
    installedMaker() = std::move(maker);
}

StartupLine *StartupLine::programLine()
{
    return installedLine().data();
}

void StartupLine::setProgramLine(StartupLine *line)
{
    // The line held before is let go, not deleted; nullptr empties the slot.
    installedLine() = line;
}

} // namespace yemaro
