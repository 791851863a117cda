#pragma once

#include "AppExport.h"
#include "eth/Amount.h"
#include "eth/ContractHandle.h"
#include "eth/TransactionReceipt.h"

#include <QString>

#include <optional>

namespace yemaro::baskets {

// Whether a failed estimate is a refusal the player must hear about ("revert", "hash" or
// "firma" in its lower-cased text), rather than a node that could not work it out.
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

// The same for a failure before anything was sent, while the entry was being prepared: an
// error of no known row tells the player that nothing went out and the hash is still there.
APP_EXPORT AvisoEntrada clasificarErrorSinEnviar(const QString &textoError, bool fallaDeSocket);

// A failure the program raised itself with the player's message as its text: a fee above
// the ceilings, a node of another chain. Shown as they are, never classified.
APP_EXPORT AvisoEntrada avisoComision(const QString &texto);
APP_EXPORT AvisoEntrada avisoOtraRed(const QString &texto);

// A receipt tells where the entry is only with its block number (the draw is searched from
// there) and only for the transaction sent; anything less counts as no receipt yet.
APP_EXPORT bool reciboUtil(const eth::TransactionReceipt &recibo, const QString &txHash);

// The player's entry as the game contract logged it in the entry's receipt.
struct EntradaDelRecibo
{
    quint64 numero = 0;
    quint64 ronda = 0;
};

// The EntradaRegistrada log that the game contract at its own address wrote for this nest,
// basket and player; logs of other contracts or players, removed logs and logs that do not
// decode are passed over.
APP_EXPORT std::optional<EntradaDelRecibo> entradaDelRecibo(const eth::TransactionReceipt &recibo,
                                                            const eth::ContractHandle &juego, int nido,
                                                            int canasta, const QString &jugador);

} // namespace yemaro::baskets
