#pragma once

// One fresh anvil with the devnet's contracts, as the game's contract tests play on it:
// funded players, and the calls a client and an attacker make, each awaited. A test class
// inherits it and starts it in its initTestCase.

#include "Artifacts.h"
#include "Deployer.h"
#include "GamePlayer.h"
#include "GameTransactions.h"

#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"
#include "eth/Keccak.h"

#include "AnvilNode.h"

#include <QRandomGenerator>

#include <memory>
#include <optional>

namespace gametest {

using devnet::GamePlayer;
using eth::AbiValue;
using eth::Uint256;
constexpr int kPlayers = 200;
inline const Uint256 kFinney = Uint256(1'000'000'000'000'000ull); // 0.001 BNB

inline Uint256 randomWord()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return eth::fromBigEndian(bytes);
}

// The values of every log of one event in a receipt, in log order.
inline QList<QList<AbiValue>> eventsOf(const eth::ContractHandle& contract, const QString& event,
                                const eth::TransactionReceipt& receipt)
{
    QList<QList<AbiValue>> found;
    const QByteArray topic = contract.event(event).topic();
    for (const eth::EventLog& log : receipt.logs) {
        if (log.address == contract.address() && log.topics.value(0) == topic)
            found << contract.decodeLog(event, log);
    }
    return found;
}

inline Uint256 gasCost(const eth::TransactionReceipt& receipt)
{
    return receipt.gasUsed * receipt.effectiveGasPrice.value_or(0);
}

// estadoRonda's fourth-from-last output: the round's state.
enum class Estado : quint64 { Abierta = 0, EsperandoSorteo = 1, Pagada = 2, Anulada = 3, SinSolicitar = 4, PorLiquidar = 5 };
// SorteoAnulado's reason.
enum class Motivo : quint64 {
    Ninguno = 0,
    GanadorRechazaPago = 1,
    SinCompletarATiempo = 2,
    SorteoNoLlego = 3,
    PrecioCambiado = 4,
    SorteoNoSolicitado = 5
};

constexpr qint64 kSevenDays = 7 * 24 * 3600;
constexpr qint64 kOneDay = 24 * 3600;
constexpr qint64 kThreeDays = 3 * kOneDay;

// The first four bytes of keccak256(signature): a call to a function the ABI may not have.
inline QByteArray selector(const char* signature)
{
    return eth::keccak256(QByteArray(signature)).left(4);
}


class GameChain
{
protected:
    // Starts the node, deploys with the given draw source and funds kPlayers players.
    // Throws when any of it fails.
    void startChain(devnet::DrawSource source);
    void stopChain();

    QList<GamePlayer> players(int first, int count) const { return m_players.mid(first, count); }
    // Pays and enters each player in turn; the tenth entry's receipt.
    eth::TransactionReceipt fill(const QList<GamePlayer>& players, quint64 nido, quint64 canasta);
    // The coordinator mock answers the request the tenth entry made with word.
    eth::TransactionReceipt fulfil(const eth::TransactionReceipt& tenth, const Uint256& word);
    eth::TransactionReceipt answer(const AbiValue& request, const Uint256& word);
    AbiValue requestOf(const eth::TransactionReceipt& receipt);
    // Sends from the deployer (the owner); the receipt, reverted or not.
    eth::TransactionReceipt asOwner(const QByteArray& data);
    // Deploys a test contract from the owner; its address.
    QString deployFromOwner(const QByteArray& code);
    Uint256 balance(const QString& address);
    quint64 roundOf(quint64 nido, quint64 canasta);
    // ganadorDeRonda: the drawn player and number.
    std::pair<QString, quint64> drawnWinner(quint64 ronda);
    QList<AbiValue> roundState(quint64 ronda);
    QString revertOf(const GamePlayer& player, const QByteArray& data, const Uint256& value = 0);
    QString revertOfRaw(const QString& from, const QByteArray& data);
    // The reason the node gives for refusing a call of from's to any contract; empty when it
    // would go through.
    QString revertOfAt(const QString& from, const QString& to, const QByteArray& data, const Uint256& value = 0);
    // Pays and enters each player in turn; their payment hashes, in order.
    QList<QByteArray> payAndEnter(const QList<GamePlayer>& players, quint64 nido, quint64 canasta);
    Uint256 owed(const QString& address);
    bool used(const QByteArray& hashPago);
    // Moves the chain's clock forward and mines a block at the new time.
    void advanceTime(qint64 seconds);
    // Makes each player's account refuse or burn what it is sent (an EIP-7702 delegation).
    void delegate(const QList<GamePlayer>& players, const QString& code);
    // A contract the owner deploys, by artefact name.
    QString deployed(const QString& artifact);
    // The draw's answer through the mock: its success flag and the gas it measured for it.
    std::pair<bool, quint64> fulfilment(const eth::TransactionReceipt& answer);

    std::unique_ptr<AnvilNode> m_node;
    std::unique_ptr<eth::ChainClient> m_client;
    std::unique_ptr<devnet::GameTransactions> m_tx;
    std::optional<eth::ContractHandle> m_game;
    std::optional<eth::ContractHandle> m_coordinator;
    devnet::Deployer::Result m_deployed;
    QList<GamePlayer> m_players;
};

} // namespace gametest
