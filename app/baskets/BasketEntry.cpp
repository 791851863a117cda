#include "baskets/BasketEntry.h"

#include "baskets/BasketTile.h"
#include "baskets/CanastasScreenState.h"
#include "baskets/EntryRules.h"
#include "chain/ExpectedChain.h"
#include "chain/GameCallFee.h"
#include "chain/GameCallReceipt.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "shell/Dialogs.h"
#include "shell/Navigation.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_DECLARE_LOGGING_CATEGORY(lcCanastas)

namespace yemaro {

using eth::AbiValue;

namespace {

// Shown texts, translated when shown: the player may have switched language since start-up.
QString informacion()
{
    return QCoreApplication::translate("BasketEntry", "Información");
}

QString verSorteo()
{
    return QCoreApplication::translate("BasketEntry", "Ver sorteo");
}

// The player's address, or the run fails as a key that could not be loaded.
const eth::WalletKey &requireKey(const std::optional<eth::WalletKey> &credentials)
{
    if (!credentials)
        throw std::runtime_error("No se pudieron cargar las credenciales. Por favor, inténtalo nuevamente.");
    return *credentials;
}

const eth::ContractHandle &requireContract(const std::optional<eth::ContractHandle> &contract)
{
    if (!contract)
        throw std::runtime_error("el contrato no está disponible");
    return *contract;
}

eth::ChainClient &requireClient(eth::ChainClient *client)
{
    if (!client)
        throw std::runtime_error("no hay cliente de la cadena");
    return *client;
}

QString describe(const AbiValue &value)
{
    switch (value.kind()) {
    case AbiValue::Kind::Uint:
        return eth::toDecimal(value.toUint());
    case AbiValue::Kind::Int:
        return eth::toDecimal(value.toInt());
    case AbiValue::Kind::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case AbiValue::Kind::FixedBytes:
    case AbiValue::Kind::Bytes:
        return eth::toHex(value.toBytes());
    default:
        return QStringLiteral("(lista)");
    }
}

// The players of obtenerJugadores as lower-case address texts.
QStringList direccionesDe(const QList<AbiValue> &outputs)
{
    QStringList direcciones;
    if (outputs.isEmpty())
        return direcciones;
    for (const AbiValue &item : outputs.first().toList()) {
        if (item.kind() == AbiValue::Kind::Address)
            direcciones.append(item.toAddress());
        else if (item.kind() == AbiValue::Kind::String)
            direcciones.append(AbiValue::fromAddress(item.toString().trimmed()).toAddress());
        else
            throw std::runtime_error(("Tipo de dirección inesperado: " + describe(item)).toStdString());
    }
    return direcciones;
}

// A read-only call's outputs. A node that answers "0x" (no code at the address, or a
// node that lost the state) gives no outputs rather than a decoding failure.
QCoro::Task<QList<AbiValue>> consultar(eth::ChainClient *client, eth::ContractHandle contract, QString function,
                                       QList<AbiValue> arguments)
{
    const eth::AbiFunction &f = contract.function(function);
    eth::CallRequest request;
    request.to = contract.address();
    request.data = f.encodeCall(arguments);
    const QByteArray output = co_await client->call(request);
    if (output.isEmpty())
        co_return QList<AbiValue>();
    co_return f.decodeOutputs(output);
}

// The question before an entry, with the most the network fee can cost at this gas price.
QString preguntaDeEntrada(int participantes, const eth::Uint256 &precioGas)
{
    return QCoreApplication::translate("BasketEntry", "Participantes: %1/%2\n¿Deseas entrar a esta canasta?\n%3")
        .arg(QString::number(participantes), QString::number(baskets::plazasPorCanasta),
             fees::maxFeeLine(fees::maxFee(precioGas, fees::TransactionKind::EntrarCanasta)));
}

bool esHashPago(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^0x[0-9a-fA-F]{64}$"));
    return form.match(text).hasMatch();
}

} // namespace

QList<AbiValue> BasketEntry::nidoYCanasta(int canasta) const
{
    return {AbiValue::fromUint(m_screen.nido()), AbiValue::fromUint(canasta)};
}

// One press's entry as its steps hand it on.
struct BasketEntry::Intento
{
    int canasta = 0;
    std::optional<eth::ContractHandle> contract;
    eth::ChainClient *client = nullptr;
    QPointer<ReadQuorum> quorum;
    QList<AbiValue> argumentos;
    std::optional<eth::WalletKey> credenciales;
    QPointer<Dialogs> dialogs;
    // As they were when the player pressed: the fields may change while a dialog is open.
    CanastasScreenState::Parametros parametros;
    CanastasScreenState::Timings timings;
    eth::Uint256 precioMostrado;
    eth::Uint256 precioGas;
    QByteArray firma;
    QByteArray hashBytes;
    QString txHash;
    // The processing dialog: open exactly while this holds it (the dialog-open flag).
    std::unique_ptr<ProgressHandle> procesando;
    // Nothing was sent when the failure came while the entry was being signed.
    bool firmando = false;

    const eth::ContractHandle &juego() const { return *contract; }
    const eth::WalletKey &key() const { return *credenciales; }
};

QCoro::Task<> BasketEntry::entrar(int canasta)
{
    QPointer<CanastasScreenState> screen(&m_screen);
    Intento intento;
    intento.canasta = canasta;
    intento.parametros = m_screen.parametros();
    intento.timings = m_screen.timings();
    std::exception_ptr fallo;
    try {
        if (!co_await puedeEntrar(intento))
            co_return;
        if (!co_await confirmarEntrada(intento))
            co_return;
        if (!co_await leerHashPago(intento))
            co_return;
        std::optional<chains::SignedGameCall> firmada = co_await signEntry(intento);
        if (!firmada)
            co_return;
        if (!co_await cubreElGas(intento, *firmada))
            co_return;
        if (!co_await sendBehindDialog(intento, std::move(*firmada)))
            co_return;
        const eth::TransactionReceipt recibo = co_await awaitMined(intento);
        const std::optional<EntradaRegistrada> entrada = co_await readPlayerNumber(intento, recibo);
        if (!entrada) {
            co_await avisarSinNumero(intento);
            co_return;
        }
        // 17. The draw of this entry.
        qCDebug(lcCanastas) << "entry step: entered";
        intento.procesando.reset();
        abrirIncubadora(canasta, *entrada, intento.key().address(), intento.juego());
        co_return;
    } catch (const chains::OwnerGone &) {
        co_return;
    } catch (const std::exception &) {
        fallo = std::current_exception();
    }
    if (!screen || !fallo)
        co_return;
    co_await mostrarFallo(intento, fallo);
}

QCoro::Task<bool> BasketEntry::puedeEntrar(Intento &intento)
{
    // 1. The basket's players.
    QPointer<CanastasScreenState> screen(&m_screen);
    intento.contract = requireContract(m_screen.contract());
    intento.client = &requireClient(m_screen.ethClient());
    intento.quorum = m_screen.readQuorum();
    intento.argumentos = nidoYCanasta(intento.canasta);
    const QList<AbiValue> jugadoresOut =
        co_await consultar(intento.client, intento.juego(), QStringLiteral("obtenerJugadores"), intento.argumentos);
    if (!screen)
        throw chains::OwnerGone{};
    const QStringList jugadores = direccionesDe(jugadoresOut);

    // 2. A player already in it may not enter first.
    intento.credenciales = requireKey(m_screen.credentials());
    if (jugadores.contains(intento.key().address(), Qt::CaseInsensitive)) {
        co_await yaEnLaCanasta(intento.canasta, intento.key(), intento.juego());
        co_return false;
    }

    // 3. Its count, shown on the tile.
    const QList<AbiValue> cuentaOut =
        co_await consultar(intento.client, intento.juego(), QStringLiteral("jugadoresEnCanasta"), intento.argumentos);
    if (!screen)
        throw chains::OwnerGone{};
    m_screen.setParticipantes(intento.canasta, cuentaOut.isEmpty() ? 0 : int(cuentaOut.first().toUInt64()));
    co_return true;
}

QCoro::Task<bool> BasketEntry::confirmarEntrada(Intento &intento)
{
    // 4.-5. The status dialog, for a second, paces the node before the question.
    QPointer<CanastasScreenState> screen(&m_screen);
    intento.dialogs = m_screen.services().dialogs;
    if (!intento.dialogs)
        co_return false;
    {
        std::unique_ptr<ProgressHandle> estado = intento.dialogs->progress(
            QCoreApplication::translate("BasketEntry", "Después de ver el estado, si vas a entrar espera unos 5 segundos para no saturar el Nodo."),
            QCoreApplication::translate("BasketEntry", "⏳ Verificando estado de Canasta..."));
        co_await QCoro::sleepFor(intento.timings.estadoCanasta);
        if (!screen)
            throw chains::OwnerGone{};
        if (!intento.dialogs)
            co_return false;
    }

    // Nothing goes to a node of another chain, and the player confirms knowing the most
    // the fee can cost at a price within the ceiling.
    co_await chains::requireExpectedChain(intento.client);
    if (!screen)
        throw chains::OwnerGone{};
    intento.precioMostrado = co_await chains::checkedGasPrice(screen.data(), intento.client, intento.quorum);
    if (!screen)
        throw chains::OwnerGone{};

    // 6. The question.
    const bool entrarSi = co_await preguntar(intento.canasta, intento.precioMostrado);
    if (!screen)
        throw chains::OwnerGone{};
    co_return entrarSi;
}

QCoro::Task<bool> BasketEntry::leerHashPago(Intento &intento)
{
    // 7.-8. The call's byte arguments; the hash's form is checked only now.
    const CanastasScreenState::Parametros &parametros = intento.parametros;
    (void)intento.juego().function(u"entrarCanasta");
    intento.firma = eth::hexToBytes(parametros.userIdSignature);
    const QString hashPago = parametros.hashPago.trimmed();
    if (esHashPago(hashPago)) {
        intento.hashBytes = eth::fromHex(hashPago, 32);
        co_return true;
    }
    // Named: g++ 12 may destroy a temporary of a co_await expression twice, and a
    // translated text lives on the heap.
    const QString titulo = QCoreApplication::translate("BasketEntry", "Hash inválido");
    const QString texto = QCoreApplication::translate(
        "BasketEntry",
        "⚠️ El Hash introducido no tiene un formato válido.\n\nDebes utilizar el HashPago generado por el contrato.");
    co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso);
    co_return false;
}

QCoro::Task<std::optional<chains::SignedGameCall>> BasketEntry::signEntry(Intento &intento)
{
    // 9. The price asked again for the send: never above the ceiling, and never above
    // the one the player accepted without asking again with the new most.
    QPointer<CanastasScreenState> screen(&m_screen);
    const int canasta = intento.canasta;
    const chains::AskRaisedGasPrice preguntarDeNuevo = [this, canasta](eth::Uint256 precio) {
        return preguntar(canasta, precio);
    };
    const std::optional<eth::Uint256> precioGas =
        co_await chains::agreedGasPrice(screen.data(), intento.client, intento.quorum, intento.precioMostrado,
                                        preguntarDeNuevo);
    if (!screen)
        throw chains::OwnerGone{};
    if (!precioGas)
        co_return std::nullopt;
    intento.precioGas = *precioGas;

    // 10. Signed on the node's estimate, as every call of the game is. An entry whose
    // estimate did not come back is not sent on a guess: a refusal the estimate shows
    // is reported as it is, anything else leaves the hash unused for another try.
    const CanastasScreenState::Parametros &parametros = intento.parametros;
    QList<AbiValue> llamada;
    llamada << AbiValue::fromString(parametros.userId) << AbiValue::fromBytes(intento.firma)
            << AbiValue::fromFixedBytes(intento.hashBytes) << AbiValue::fromUint(parametros.nido)
            << AbiValue::fromUint(canasta);
    intento.firmando = true;
    // The entry's steps in the debug log mark where a run that was cut short had got to.
    qCDebug(lcCanastas) << "entry step: signing";
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    auto firmar = chains::signGameCall(intento.client, intento.quorum, intento.key(), intento.juego().address(),
                                       intento.juego().encodeCall(u"entrarCanasta", llamada), eth::Uint256(0),
                                       intento.precioGas, fees::TransactionKind::EntrarCanasta);
    chains::SignedGameCall entradaFirmada = co_await std::move(firmar);
    if (!screen)
        throw chains::OwnerGone{};
    intento.firmando = false;
    co_return entradaFirmada;
}

QCoro::Task<bool> BasketEntry::cubreElGas(Intento &intento, const chains::SignedGameCall &firmada)
{
    // 11. Enough for the gas at most.
    QPointer<CanastasScreenState> screen(&m_screen);
    const eth::Uint256 saldo = co_await intento.client->getBalance(intento.key().address());
    if (!screen)
        throw chains::OwnerGone{};
    const eth::Uint256 gasMaximo = firmada.gasLimit * intento.precioGas;
    if (saldo >= gasMaximo)
        co_return true;
    const QString titulo = QCoreApplication::translate("BasketEntry", "Saldo de gas insuficiente");
    const QString texto = QCoreApplication::translate("BasketEntry", "⛽ Necesitas al menos %1 BNB disponibles para cubrir el gas máximo de esta entrada.\n\nSi resultas ser el décimo participante, tu transacción activa el sorteo VRF y consume más gas. Tu Hash sigue disponible: agrega BNB y vuelve a intentar.")
                              .arg(eth::weiToBnb(gasMaximo), 0, 'f', 5);
    co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso);
    co_return false;
}

QCoro::Task<bool> BasketEntry::sendBehindDialog(Intento &intento, chains::SignedGameCall firmada)
{
    // 12. The transaction, behind the processing dialog, after a pause for the node.
    QPointer<CanastasScreenState> screen(&m_screen);
    if (!intento.dialogs)
        co_return false;
    intento.procesando = intento.dialogs->progress(
        QCoreApplication::translate("BasketEntry", "La transacción está siendo enviada a la Blockchain. No cierres la aplicación."),
        QCoreApplication::translate("BasketEntry", "⏳ Procesando tu entrada..."));
    co_await QCoro::sleepFor(intento.timings.antesDeEnviar);
    if (!screen)
        throw chains::OwnerGone{};
    intento.txHash = firmada.hash;
    qCDebug(lcCanastas) << "entry step: sending";
    co_await chains::sendGameCall(screen.data(), intento.client, intento.quorum, std::move(firmada));
    if (!screen)
        throw chains::OwnerGone{};
    qCDebug(lcCanastas) << "entry step: sent";
    m_enviadas.insert(intento.canasta, intento.txHash);
    co_return true;
}

QCoro::Task<eth::TransactionReceipt> BasketEntry::awaitMined(const Intento &intento)
{
    // 13.-14. The receipt, asked for every few seconds until the deadline. Without its block
    // a receipt cannot place the entry (the draw is searched from there): as far as this run
    // goes, the transaction is not mined yet. A node's failure on the way ends the entry.
    const CanastasScreenState::Timings &timings = intento.timings;
    chains::ReceiptWait espera;
    espera.poll = timings.intervaloRecibo;
    espera.limit = timings.plazoRecibo;
    espera.statuslessFails = true;
    espera.askAgainOnNodeError = false;
    espera.revertedText = "La transacción fue revertida en el contrato. Se cobró el gas, pero la entrada no fue registrada.";
    espera.notSeenText = "La transacción fue enviada, pero todavía no se pudo obtener su confirmación.";
    eth::ChainClient *client = intento.client;
    const std::function<eth::ChainClient *()> enUso = [client] { return client; };
    co_return co_await chains::waitForOwnReceipt(&m_screen, enUso, intento.txHash, espera);
}

QCoro::Task<std::optional<BasketEntry::EntradaRegistrada>> BasketEntry::readPlayerNumber(const Intento &intento,
                                                                                        eth::TransactionReceipt recibo)
{
    // 15. The number the contract gave the player: the receipt's EntradaRegistrada log
    // names it with the round, and numeroDeJugador must say the same. A receipt without
    // that log is asked for again; failed or disagreeing answers are tried again.
    QPointer<CanastasScreenState> screen(&m_screen);
    const int nido = intento.parametros.nido;
    const QString jugador = intento.key().address();
    EntradaRegistrada entrada;
    entrada.bloque = *recibo.blockNumber;
    std::optional<baskets::EntradaDelRecibo> registrada =
        baskets::entradaDelRecibo(recibo, intento.juego(), nido, intento.canasta, jugador);
    QList<AbiValue> argumentosNumero;
    argumentosNumero << AbiValue::fromAddress(jugador) << intento.argumentos;
    QDeadlineTimer plazoNumero(intento.timings.plazoNumero);
    const auto intervaloNumero = intento.timings.intervaloNumero;
    std::optional<quint64> numero;
    while (!plazoNumero.hasExpired() && !numero) {
        try {
            if (!registrada) {
                const std::optional<eth::TransactionReceipt> otro =
                    co_await intento.client->getTransactionReceipt(intento.txHash);
                if (!screen)
                    throw chains::OwnerGone{};
                if (otro && otro->succeeded() && baskets::reciboUtil(*otro, intento.txHash)) {
                    registrada = baskets::entradaDelRecibo(*otro, intento.juego(), nido, intento.canasta, jugador);
                    entrada.bloque = *otro->blockNumber;
                }
            }
            if (registrada) {
                const QList<AbiValue> numeroOut = co_await consultar(intento.client, intento.juego(),
                                                                     QStringLiteral("numeroDeJugador"), argumentosNumero);
                if (!screen)
                    throw chains::OwnerGone{};
                if (!numeroOut.isEmpty() && numeroOut.first().toUint() == eth::Uint256(registrada->numero))
                    numero = registrada->numero;
                else
                    qCDebug(lcCanastas) << "numeroDeJugador does not match the entry's log";
            }
        } catch (const std::exception &error) {
            qCDebug(lcCanastas) << "numeroDeJugador failed:" << error.what();
        }
        if (!screen)
            throw chains::OwnerGone{};
        if (!numero) {
            co_await QCoro::sleepFor(intervaloNumero);
            if (!screen)
                throw chains::OwnerGone{};
        }
    }
    if (!numero)
        co_return std::nullopt;
    entrada.numero = *numero;
    entrada.ronda = registrada->ronda;
    co_return entrada;
}

QCoro::Task<> BasketEntry::avisarSinNumero(Intento &intento)
{
    // 16. No number: the entry may still be there; the player is told where to look.
    intento.procesando.reset();
    const QString titulo = informacion();
    const QString texto = QCoreApplication::translate("BasketEntry", "El número asignado no llegó. Reintenta, puede ser el Nodo, o verifica los Eventos del contrato a ver si ya lo recibiste.");
    co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso);
}

QCoro::Task<> BasketEntry::mostrarFallo(Intento &intento, std::exception_ptr fallo)
{
    QString textoError;
    std::optional<baskets::AvisoEntrada> propio;
    bool fallaDeSocket = false;
    try {
        std::rethrow_exception(fallo);
    } catch (const fees::FeeRefused &error) {
        textoError = QString::fromUtf8(error.what());
        propio = baskets::avisoComision(textoError);
    } catch (const chains::WrongChain &error) {
        textoError = QString::fromUtf8(error.what());
        propio = baskets::avisoOtraRed(textoError);
    } catch (const eth::ChainError &error) {
        textoError = error.text();
        fallaDeSocket = error.isSocketFailure();
    } catch (const std::exception &error) {
        textoError = QString::fromUtf8(error.what());
    }
    qCDebug(lcCanastas) << "basket entry failed:" << textoError;
    intento.procesando.reset();
    // The program's own refusals already carry the player's message.
    const baskets::AvisoEntrada aviso = propio ? *propio
        : intento.firmando && !baskets::estimacionFallidaSeInforma(textoError)
            ? baskets::clasificarErrorSinEnviar(textoError, fallaDeSocket)
            : baskets::clasificarErrorEntrada(textoError, fallaDeSocket);
    co_await m_screen._mostrarDialogo(aviso.titulo, aviso.texto, aviso.color);
}

QCoro::Task<bool> BasketEntry::preguntar(int canasta, eth::Uint256 precioGas)
{
    QPointer<Dialogs> dialogs = m_screen.services().dialogs;
    if (!dialogs)
        co_return false;
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    const QString titulo = QCoreApplication::translate("BasketEntry", "Canasta %1").arg(canasta);
    const QString pregunta = preguntaDeEntrada(m_screen.participantes(canasta), precioGas);
    const QString textoEntrar = QCoreApplication::translate("BasketEntry", "Entrar");
    const QString textoCancelar = QCoreApplication::translate("BasketEntry", "Cancelar");
    co_return co_await dialogs->confirm(titulo, pregunta, textoEntrar, textoCancelar);
}

QCoro::Task<> BasketEntry::yaEnLaCanasta(int canasta, eth::WalletKey key, eth::ContractHandle contract)
{
    QPointer<CanastasScreenState> screen(&m_screen);
    const std::optional<EntradaRegistrada> previa = co_await entradaPrevia(canasta, key, contract);
    if (!screen)
        co_return;
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    const QString titulo = informacion();
    const QString texto = QCoreApplication::translate("BasketEntry", "Como estás participando o participaste en un sorteo anterior en esta canasta, no puedes entrar de primero; espera a que entre alguien primero o entra en otra canasta.");
    const QString accion = previa ? verSorteo() : QString();
    const bool irAlSorteo = co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso, accion);
    if (!screen || !irAlSorteo || !previa)
        co_return;
    abrirIncubadora(canasta, *previa, key.address(), contract);
}

QCoro::Task<std::optional<BasketEntry::EntradaRegistrada>> BasketEntry::entradaPrevia(int canasta, eth::WalletKey key,
                                                                                       eth::ContractHandle contract)
{
    // Only an entry this screen sent, mined successfully, with the player still numbered in
    // the basket's current round, leads back to its draw.
    const QString txHash = m_enviadas.value(canasta);
    eth::ChainClient *client = m_screen.ethClient();
    if (txHash.isEmpty() || !client)
        co_return std::nullopt;
    QPointer<CanastasScreenState> screen(&m_screen);
    try {
        const std::optional<eth::TransactionReceipt> recibo = co_await client->getTransactionReceipt(txHash);
        if (!screen || !recibo || !recibo->succeeded() || !baskets::reciboUtil(*recibo, txHash))
            co_return std::nullopt;
        const std::optional<baskets::EntradaDelRecibo> registrada =
            baskets::entradaDelRecibo(*recibo, contract, m_screen.nido(), canasta, key.address());
        if (!registrada)
            co_return std::nullopt;
        QList<AbiValue> argumentos;
        argumentos << AbiValue::fromAddress(key.address()) << nidoYCanasta(canasta);
        const QList<AbiValue> numeroOut = co_await consultar(client, contract, QStringLiteral("numeroDeJugador"), argumentos);
        if (!screen || numeroOut.isEmpty() || numeroOut.first().toUint() == 0
            || numeroOut.first().toUint() != eth::Uint256(registrada->numero))
            co_return std::nullopt;
        co_return EntradaRegistrada{registrada->numero, *recibo->blockNumber, registrada->ronda};
    } catch (const std::exception &error) {
        qCDebug(lcCanastas) << "earlier entry not confirmed:" << error.what();
    }
    co_return std::nullopt;
}

void BasketEntry::abrirIncubadora(int canasta, const EntradaRegistrada &entrada, const QString &jugador,
                                  const eth::ContractHandle &contract)
{
    Navigation *navigation = m_screen.services().navigation;
    if (!navigation)
        return;
    const CanastasScreenState::Parametros &parametros = m_screen.parametros();
    QVariantMap incubadora;
    incubadora.insert(QStringLiteral("rpcUrl"), parametros.rpcUrl);
    incubadora.insert(QStringLiteral("contractAddress"), contract.address());
    incubadora.insert(QStringLiteral("contractAbi"), parametros.contractAbi);
    incubadora.insert(QStringLiteral("nido"), parametros.nido);
    incubadora.insert(QStringLiteral("canasta"), canasta);
    incubadora.insert(QStringLiteral("numeroDeJugador"), qint64(entrada.numero));
    incubadora.insert(QStringLiteral("bloqueEntrada"), qint64(entrada.bloque));
    incubadora.insert(QStringLiteral("ronda"), qint64(entrada.ronda));
    incubadora.insert(QStringLiteral("publicAddress"), jugador.toLower());
    navigation->push(QStringLiteral("Incubadora"), incubadora);
}

} // namespace yemaro
