#pragma once

#include "AppExport.h"

#include "eth/AbiValue.h"
#include "eth/ContractHandle.h"
#include "eth/WalletKey.h"

#include <QHash>
#include <QString>
#include <QCoro/QCoroTask>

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
