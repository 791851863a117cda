#pragma once

#include "AppExport.h"
#include "incubator/RoundState.h"

#include "eth/ContractHandle.h"

#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace eth {
class ChainClient;
}

namespace yemaro {

class ReadQuorum;

// Reads one round of the game contract by eth_call: its state, its drawn winner, why it was
// voided and from when it can be, its nest's price, the chain's time, and which round a
// player's entry joined when the screen was not told. Every read
// goes through the retry wrapper (two attempts) and fails with the chain client's error.
// A read holds only copies and a guarded pointer to the client, so the reader may go
// before a read it started ends: the read then fails on the closed client. The winner shown
// as final is read through a quorum of nodes at one pinned finalized block.
class APP_EXPORT RoundReader
{
public:
    // The block the outcome is read at: a winner or a void is shown once it cannot be taken
    // back by a reorganisation.
    static inline const QString kBloqueFinal = QStringLiteral("finalized");
    static inline const QString kBloqueUltimo = QStringLiteral("latest");

    // quorum: where the winner shown as final is read; without one, a quorum of the
    // client's endpoint alone (its word).
    RoundReader(eth::ChainClient *client, eth::ContractHandle contract, std::chrono::milliseconds retryPause,
                ReadQuorum *quorum = nullptr);
    ~RoundReader();

    QCoro::Task<incubator::EstadoDeRonda> estado(quint64 ronda, QString bloque) const;
    // The drawn winner's address (lower case) and number; an empty address before the draw.
    struct Ganador
    {
        QString direccion;
        int numero = 0;
    };
    QCoro::Task<Ganador> ganador(quint64 ronda, QString bloque) const;
    // The drawn winner as the quorum's nodes agree on it at one pinned finalized block, and
    // listed among the round's players there; an empty address before the draw. Throws
    // NodesDisagree when no two agree, and std::invalid_argument for a winner who is no
    // player of the round.
    QCoro::Task<Ganador> ganadorAcordado(quint64 ronda) const;
    QCoro::Task<incubator::AnulacionDeRonda> anulacion(quint64 ronda, QString bloque) const;
    // precioNido(nido): what the nest sells a place at now; a round open at another price
    // can be voided.
    QCoro::Task<eth::Uint256> precioNido(quint64 nido, QString bloque) const;
    // The block's timestamp: the time the contract's deadlines are measured against.
    QCoro::Task<qint64> tiempoDeBloque(QString bloque) const;
    // The newest of the player's last rounds (the contract's index of the wallet) that is in
    // this nest and basket with this number; 0 when none is.
    QCoro::Task<quint64> rondaDelJugador(QString jugador, quint64 nido, quint64 canasta, int numero) const;
    // Whether the address has no code: such an address takes every payment.
    QCoro::Task<bool> sinCodigo(QString direccion) const;

    // How many of the player's newest rounds are looked at for the round of an entry.
    static constexpr quint64 kRondasRecientes = 10;

private:
    QPointer<eth::ChainClient> m_client;
    eth::ContractHandle m_contract;
    std::chrono::milliseconds m_pausa;
    // The quorum made here when none was handed over.
    std::unique_ptr<ReadQuorum> m_quorumPropio;
    QPointer<ReadQuorum> m_quorum;
};

} // namespace yemaro
