#pragma once

#include "AppExport.h"
#include "chain/SignedGameCall.h"

#include "eth/AbiValue.h"
#include "eth/ContractHandle.h"
#include "eth/TransactionReceipt.h"
#include "eth/WalletKey.h"

#include <QHash>
#include <QString>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace yemaro {

class CanastasScreenState;

// Entering one basket with the screen's payment hash: the basket's players and count, the
// status dialog, the question, the gas limit and the gas balance, the signed entrarCanasta
// transaction behind the processing dialog, its receipt, the number the contract assigns,
// and the incubator for that entry. Every failure ends in one message dialog. What a node
// answers is not taken on its word where it costs the player: the chain, the fee (within
// the ceilings, and never above what the player was shown) and the number (the receipt's
// log and the contract's answer must agree).
//
// Owned by the screen's state; each run checks after every wait that the state still
// exists and stops silently when it does not.
class APP_EXPORT BasketEntry
{
public:
    explicit BasketEntry(CanastasScreenState &screen) : m_screen(screen) {}

    QCoro::Task<> entrar(int canasta);

    // The entry transaction this screen sent for the basket, if any.
    QString enviada(int canasta) const { return m_enviadas.value(canasta); }

private:
    struct EntradaRegistrada
    {
        quint64 numero = 0;
        quint64 bloque = 0;
        quint64 ronda = 0;
    };

    struct Intento;

    // The steps of an entry, in their order. A step that answers false has ended the entry
    // with its own word to the player, or with none when the player said no; each ends with
    // chains::OwnerGone when the screen has gone during a wait.
    // 1.-3. Not in the basket yet, and its count on the tile.
    QCoro::Task<bool> puedeEntrar(Intento &intento);
    // 4.-6. The status dialog, the chain and the fee, and the player's yes.
    QCoro::Task<bool> confirmarEntrada(Intento &intento);
    // 7.-8. The call's byte arguments, the payment hash of the right form among them.
    QCoro::Task<bool> leerHashPago(Intento &intento);
    // 9.-10. Signed at a price the player agreed to; nothing when the player declined it.
    QCoro::Task<std::optional<chains::SignedGameCall>> signEntry(Intento &intento);
    // 11. Gas for the most the entry can cost.
    QCoro::Task<bool> cubreElGas(Intento &intento, const chains::SignedGameCall &firmada);
    // 12. Sent behind the processing dialog.
    QCoro::Task<bool> sendBehindDialog(Intento &intento, chains::SignedGameCall firmada);
    // 13.-14. Its receipt in a block, with a success status.
    QCoro::Task<eth::TransactionReceipt> awaitMined(const Intento &intento);
    // 15. The number the receipt's log and the contract agree on; nothing by the deadline.
    QCoro::Task<std::optional<EntradaRegistrada>> readPlayerNumber(const Intento &intento,
                                                                   eth::TransactionReceipt recibo);
    QCoro::Task<> avisarSinNumero(Intento &intento);
    // The failure's message, the program's own refusals as they are and the rest classified.
    QCoro::Task<> mostrarFallo(Intento &intento, std::exception_ptr fallo);

    // "Entrar" or not, shown the most the fee can cost at this gas price.
    QCoro::Task<bool> preguntar(int canasta, eth::Uint256 precioGas);

    // The player already in the basket: the notice, and the way back to the draw when this
    // screen's own earlier entry went through.
    QCoro::Task<> yaEnLaCanasta(int canasta, eth::WalletKey key, eth::ContractHandle contract);
    QCoro::Task<std::optional<EntradaRegistrada>> entradaPrevia(int canasta, eth::WalletKey key,
                                                                eth::ContractHandle contract);
    QList<eth::AbiValue> nidoYCanasta(int canasta) const;
    void abrirIncubadora(int canasta, const EntradaRegistrada &entrada, const QString &jugador,
                         const eth::ContractHandle &contract);

    CanastasScreenState &m_screen;
    QHash<int, QString> m_enviadas;
};

} // namespace yemaro
