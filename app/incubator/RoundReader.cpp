/*
 * Reads rounds, prices, block times and account code from the chain and turns the raw outputs into
 * checked values. Most reads go through one client with retries, at the block the caller names or
 * at the latest one. The agreed winner instead goes through a quorum, pinned to one finalized
 * block for both of its calls. Requests suspend, and the reader may be destroyed meanwhile, so the
 * coroutines work on copies and guarded pointers after a wait. Malformed answers throw, while a
 * round that is not drawn or not found comes back as an empty or zero value.
 */
#include "incubator/RoundReader.h"

#include "incubator/CallWithRetry.h"

#include "chain/ReadQuorum.h"

#include "eth/Amount.h"
#include "eth/ChainClient.h"

#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <limits>

namespace yemaro {

namespace {

using Outputs = QList<eth::AbiValue>;

// One eth_call, asked anew on each attempt, failing once the client is gone.
QCoro::Task<Outputs> llamar(QPointer<eth::ChainClient> client, eth::ContractHandle contract, QString funcion,
                            Outputs argumentos, QString bloque, std::chrono::milliseconds pausa)
{
    // Captures copies, never the reader, and lives in this coroutine's frame until the retries are
    // over.
    std::function<QCoro::Task<Outputs>()> accion = [client, contract, funcion, argumentos, bloque] {
        if (!client || client->isClosed())
            throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
        return client->callFunction(contract, funcion, argumentos, QString(), bloque);
    };
    co_return co_await incubator::_callWithRetry(accion, pausa);
}

Outputs unaRonda(quint64 ronda)
{
    Outputs argumentos;
    argumentos.append(eth::AbiValue::fromUint(ronda));
    return argumentos;
}

quint64 acotado(const eth::Uint256 &n)
{
    // Saturates instead of wrapping: 2^64 becomes 2^64 - 1, not 0.
    return n > std::numeric_limits<quint64>::max() ? std::numeric_limits<quint64>::max() : n.convert_to<quint64>();
}

} // namespace

RoundReader::RoundReader(eth::ChainClient *client, eth::ContractHandle contract, std::chrono::milliseconds retryPause,
                         ReadQuorum *quorum)
    : m_client(client), m_contract(std::move(contract)), m_pausa(retryPause), m_quorum(quorum)
{
    // Without a client there is no address to build a quorum from; m_quorum then stays null and
    // ganadorAcordado throws Closed.
    if (m_quorum || !client)
        return;
    // A quorum of the reader's own, whose one endpoint is the client's address, so ganadorAcordado
    // works the same way with or without a shared quorum.
    m_quorumPropio = std::make_unique<ReadQuorum>([](const QUrl &url) { return std::make_unique<eth::ChainClient>(url); });
    const rpc::RpcEndpoint endpoint{client->url().toString(), QString()};
    m_quorumPropio->setEndpoints({endpoint}, endpoint);
    m_quorum = m_quorumPropio.get();
}

// Defaulted here, where ReadQuorum is complete, as the owning unique_ptr needs in order to delete
// it.
RoundReader::~RoundReader() = default;

QCoro::Task<incubator::EstadoDeRonda> RoundReader::estado(quint64 ronda, QString bloque) const
{
    const QString funcion = QStringLiteral("estadoRonda");
    const Outputs outputs = co_await llamar(m_client, m_contract, funcion, unaRonda(ronda), bloque, m_pausa);
    co_return incubator::EstadoDeRonda::fromOutputs(outputs);
}

QCoro::Task<RoundReader::Ganador> RoundReader::ganador(quint64 ronda, QString bloque) const
{
    const QString funcion = QStringLiteral("ganadorDeRonda");
    const Outputs outputs = co_await llamar(m_client, m_contract, funcion, unaRonda(ronda), bloque, m_pausa);
    // Checked before indexing: the address is output 0 and the number output 1.
    if (outputs.size() < 2)
        throw std::invalid_argument("ganadorDeRonda answered too few values");
    // Kept at full width until its range is checked; 2147483648 does not fit an int and gives an
    // empty Ganador.
    const eth::Uint256 numero = outputs[1].toUint();
    const QString direccion = outputs[0].toAddress().toLower();
    // The zero address and number 0: not drawn.
    if (numero == 0 || numero > std::numeric_limits<int>::max() || direccion == QStringLiteral("0x") + QString(40, u'0'))
        co_return Ganador{};
    co_return Ganador{direccion, numero.convert_to<int>()};
}

QCoro::Task<RoundReader::Ganador> RoundReader::ganadorAcordado(quint64 ronda) const
{
    // Held locally because the reader, and a quorum it owns, may go during a wait; the pointer is
    // checked again after each one.
    const QPointer<ReadQuorum> quorum = m_quorum;
    const eth::ContractHandle contract = m_contract;
    if (!quorum)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
    // The winner and the players of one moment, on every node asked.
    const PinnedBlock pin = co_await quorum->pinFinalized();
    if (!quorum)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
    const QString deGanador = QStringLiteral("ganadorDeRonda");
    const Outputs argumentos = unaRonda(ronda);
    const Outputs outputs = co_await quorum->call(contract, deGanador, argumentos, pin);
    if (!quorum)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
    if (outputs.size() < 2)
        throw std::invalid_argument("ganadorDeRonda answered too few values");
    const eth::Uint256 numero = outputs[1].toUint();
    const QString direccion = outputs[0].toAddress().toLower();
    // An undrawn round returns here, before the list of players is asked for.
    if (numero == 0 || numero > std::numeric_limits<int>::max() || direccion == QStringLiteral("0x") + QString(40, u'0'))
        co_return Ganador{};
    const QString deJugadores = QStringLiteral("jugadoresDeRonda");
    const Outputs jugadores = co_await quorum->call(contract, deJugadores, argumentos, pin);
    if (!quorum)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
    // An empty answer becomes an empty list, in which no winner is found, so it ends in the throw
    // below.
    const QList<eth::AbiValue> plazas = jugadores.isEmpty() ? QList<eth::AbiValue>() : jugadores[0].toList();
    const bool jugo = std::any_of(plazas.cbegin(), plazas.cend(), [&](const eth::AbiValue &plaza) {
        // The winner was lowercased above but the listed addresses were not, so case is ignored.
        return plaza.toAddress().compare(direccion, Qt::CaseInsensitive) == 0;
    });
    // A throw keeps this contradiction apart from the empty Ganador, which means not drawn yet.
    if (!jugo)
        throw std::invalid_argument("the winner named is no player of the round");
    co_return Ganador{direccion, numero.convert_to<int>()};
}

QCoro::Task<incubator::AnulacionDeRonda> RoundReader::anulacion(quint64 ronda, QString bloque) const
{
    const QString funcion = QStringLiteral("anulacionDeRonda");
    const Outputs outputs = co_await llamar(m_client, m_contract, funcion, unaRonda(ronda), bloque, m_pausa);
    co_return incubator::AnulacionDeRonda::fromOutputs(outputs);
}

QCoro::Task<eth::Uint256> RoundReader::precioNido(quint64 nido, QString bloque) const
{
    const QString funcion = QStringLiteral("precioNido");
    Outputs argumentos;
    argumentos.append(eth::AbiValue::fromUint(nido));
    const Outputs outputs = co_await llamar(m_client, m_contract, funcion, argumentos, bloque, m_pausa);
    // Throws so that a missing price cannot be taken for a price of 0.
    if (outputs.isEmpty())
        throw std::invalid_argument("precioNido answered nothing");
    co_return outputs[0].toUint();
}

QCoro::Task<qint64> RoundReader::tiempoDeBloque(QString bloque) const
{
    const QPointer<eth::ChainClient> client = m_client;
    std::function<QCoro::Task<QJsonValue>()> accion = [client, bloque] {
        if (!client || client->isClosed())
            throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
        QJsonArray params;
        params.append(bloque);
        // False asks for transaction hashes only, not whole transactions, since just the timestamp
        // is used.
        params.append(false);
        return client->request(QStringLiteral("eth_getBlockByNumber"), params);
    };
    const QJsonValue block = co_await incubator::_callWithRetry(accion, m_pausa);
    // An unknown block comes back as null, which converts to an empty object and so to an empty
    // text.
    const QString tiempo = block.toObject().value(QStringLiteral("timestamp")).toString();
    if (tiempo.isEmpty())
        throw std::invalid_argument("the node gave no such block");
    // Capped before the cast: 0x8000000000000000 would turn negative, and gives 2^63 - 1 instead.
    co_return qint64(std::min<quint64>(eth::fromQuantity64(tiempo), quint64(std::numeric_limits<qint64>::max())));
}

QCoro::Task<quint64> RoundReader::rondaDelJugador(QString jugador, quint64 nido, quint64 canasta, int numero) const
{
    // Copies: the reader may be gone when a request returns.
    const QPointer<eth::ChainClient> client = m_client;
    // Copied with the client and the pause, since the loop below goes on making requests after
    // several waits.
    const eth::ContractHandle contract = m_contract;
    const auto pausa = m_pausa;
    Outputs delJugador;
    delJugador.append(eth::AbiValue::fromAddress(jugador));
    const QString totalDeRondas = QStringLiteral("totalRondasDeJugador");
    const QString rondasDe = QStringLiteral("rondasDeJugador");
    const QString estadoDe = QStringLiteral("estadoRonda");
    const Outputs total = co_await llamar(client, contract, totalDeRondas, delJugador, kBloqueUltimo, pausa);
    const quint64 cuantas = total.isEmpty() ? 0 : acotado(total[0].toUint());
    if (cuantas == 0)
        co_return quint64(0);
    // Only the tail of the list is fetched: with 25 rounds and a limit of 10, the slice starts at
    // 15 and holds 10.
    const quint64 recientes = std::min(cuantas, kRondasRecientes);
    Outputs tramo = delJugador;
    tramo.append(eth::AbiValue::fromUint(cuantas - recientes));
    tramo.append(eth::AbiValue::fromUint(recientes));
    const Outputs rondas = co_await llamar(client, contract, rondasDe, tramo, kBloqueUltimo, pausa);
    if (rondas.size() < 2)
        co_return quint64(0);
    const QList<eth::AbiValue> ids = rondas[0].toList();
    const QList<eth::AbiValue> numeros = rondas[1].toList();
    // Newest first: the entry the screen follows is the player's latest in that basket.
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        // A numero of 0 or less accepts any entry. Otherwise an id without a matching number is
        // skipped, before a request is spent on its state.
        if (numero > 0 && (i >= numeros.size() || numeros[i].toUint() != eth::Uint256(numero)))
            continue;
        const quint64 id = acotado(ids[i].toUint());
        // One request per candidate; a failure here ends the whole search with an exception and
        // does not move on to an older round.
        const Outputs outputs = co_await llamar(client, contract, estadoDe, unaRonda(id), kBloqueUltimo, pausa);
        if (incubator::EstadoDeRonda::fromOutputs(outputs).deLaCanasta(nido, canasta))
            co_return id;
    }
    // 0 stands for no round found, and consultarRonda treats a round of 0 as one the index does
    // not show yet.
    co_return quint64(0);
}

QCoro::Task<bool> RoundReader::sinCodigo(QString direccion) const
{
    const QPointer<eth::ChainClient> client = m_client;
    const auto pausa = m_pausa;
    std::function<QCoro::Task<QJsonValue>()> accion = [client, direccion] {
        if (!client || client->isClosed())
            throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
        QJsonArray params;
        params.append(direccion);
        params.append(kBloqueUltimo);
        return client->request(QStringLiteral("eth_getCode"), params);
    };
    const QJsonValue code = co_await incubator::_callWithRetry(accion, pausa);
    // A null or other non-text answer throws, so it is not mistaken for an address without code.
    if (!code.isString())
        throw std::invalid_argument("eth_getCode answered no code text");
    const QString texto = code.toString();
    // True for an empty text or a bare 0x; any code bytes after the prefix, such as 0x60, give
    // false.
    co_return texto.isEmpty() || texto == QStringLiteral("0x");
}

} // namespace yemaro
