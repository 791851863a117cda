#pragma once

#include "AppExport.h"
#include "eth/Amount.h"

#include <QString>

namespace yemaro::baskets {

// The gas limit of an entry never falls below this, whatever the node estimates: the tenth
// entrant's transaction also asks for the draw and needs more than the estimate shows.
inline constexpr quint64 gasMinimo = 450'000;

// The estimate's twelve tenths (rounded down) when that is above the floor, else the floor.
APP_EXPORT eth::Uint256 limiteDeGas(const eth::Uint256 &estimacion);

// Whether a failed estimate is a refusal the player must hear about ("revert", "hash" or
// "firma" in its lower-cased text); any other estimate failure leaves the floor in place.
APP_EXPORT bool estimacionFallidaSeInforma(const QString &textoError);

// Colours of the entry's message dialogs, by their Theme names.
inline const QString colorAviso = QStringLiteral("blue");
inline const QString colorConexion = QStringLiteral("blueAccent");

struct AvisoEntrada
{
    QString titulo;
    QString texto;
    QString color;
};

// The dialog for a failed entry: the first row whose phrase the lower-cased error text
// holds; a socket failure of the chain client counts as a connection problem whatever its
// words.
APP_EXPORT AvisoEntrada clasificarErrorEntrada(const QString &textoError, bool fallaDeSocket);

} // namespace yemaro::baskets
