#include "baskets/BasketEntry.h"

#include "baskets/BasketTile.h"
#include "baskets/CanastasScreenState.h"
#include "baskets/EntryRules.h"
#include "chain/ExpectedChain.h"
#include "chain/NetworkFee.h"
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

QCoro::Task<> BasketEntry::entrar(int canasta)
{
    QPointer<CanastasScreenState> screen(&m_screen);
    const CanastasScreenState::Parametros parametros = m_screen.parametros();
    const CanastasScreenState::Timings timings = m_screen.timings();
    // The processing dialog: open exactly while this holds it (the dialog-open flag).
    std::unique_ptr<ProgressHandle> procesando;
    std::optional<QString> textoError;
    std::optional<baskets::AvisoEntrada> propio;
    bool fallaDeSocket = false;
    // Nothing was sent when the failure came while the entry was being signed.
    bool firmando = false;

    try {
        // 1. The basket's players.
        const eth::ContractHandle contract = requireContract(m_screen.contract());
        eth::ChainClient *client = &requireClient(m_screen.ethClient());
        const QList<AbiValue> argumentos = nidoYCanasta(canasta);
        const QList<AbiValue> jugadoresOut = co_await consultar(client, contract, QStringLiteral("obtenerJugadores"), argumentos);
        if (!screen)
            co_return;
        const QStringList jugadores = direccionesDe(jugadoresOut);

        // 2. A player already in it may not enter first.
        const eth::WalletKey key = requireKey(m_screen.credentials());
        const QString jugador = key.address();
        if (jugadores.contains(jugador, Qt::CaseInsensitive)) {
            co_await yaEnLaCanasta(canasta, key, contract);
            co_return;
        }

        // 3. Its count, shown on the tile.
        const QList<AbiValue> cuentaOut = co_await consultar(client, contract, QStringLiteral("jugadoresEnCanasta"), argumentos);
        if (!screen)
            co_return;
        m_screen.setParticipantes(canasta, cuentaOut.isEmpty() ? 0 : int(cuentaOut.first().toUInt64()));

        // 4.-5. The status dialog, for a second, paces the node before the question.
        QPointer<Dialogs> dialogs = m_screen.services().dialogs;
        if (!dialogs)
            co_return;
        {
            std::unique_ptr<ProgressHandle> estado = dialogs->progress(
                QCoreApplication::translate("BasketEntry", "Después de ver el estado, si vas a entrar espera unos 5 segundos para no saturar el Nodo."),
                QCoreApplication::translate("BasketEntry", "⏳ Verificando estado de Canasta..."));
            co_await QCoro::sleepFor(timings.estadoCanasta);
            if (!screen || !dialogs)
                co_return;
        }

        // Nothing goes to a node of another chain, and the player confirms knowing the most
        // the fee can cost at a price within the ceiling.
        co_await chains::requireExpectedChain(client);
        if (!screen)
            co_return;
        const eth::Uint256 precioMostrado = co_await client->gasPrice();
        if (!screen)
            co_return;
        fees::checkGasPrice(precioMostrado);

        // 6. The question.
        const bool entrarSi = co_await preguntar(canasta, precioMostrado);
        if (!screen || !entrarSi)
            co_return;

        // 7.-8. The call's byte arguments; the hash's form is checked only now.
        (void)contract.function(u"entrarCanasta");
        const QByteArray firma = eth::hexToBytes(parametros.userIdSignature);
        const QString hashPago = parametros.hashPago.trimmed();
        if (!esHashPago(hashPago)) {
            // Named: g++ 12 may destroy a temporary of a co_await expression twice, and a
            // translated text lives on the heap.
            const QString titulo = QCoreApplication::translate("BasketEntry", "Hash inválido");
            const QString texto = QCoreApplication::translate(
                "BasketEntry",
                "⚠️ El Hash introducido no tiene un formato válido.\n\nDebes utilizar el HashPago generado por el contrato.");
            co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso);
            co_return;
        }
        const QByteArray hashBytes = eth::fromHex(hashPago, 32);

        // 9. The price asked again for the send: never above the ceiling, and never above
        // the one the player accepted without asking again with the new most.
        const eth::Uint256 precioGas = co_await client->gasPrice();
        if (!screen)
            co_return;
        fees::checkGasPrice(precioGas);
        if (precioGas > precioMostrado) {
            const bool sigue = co_await preguntar(canasta, precioGas);
            if (!screen || !sigue)
                co_return;
        }

        // 10. Signed on the node's estimate, as every call of the game is. An entry whose
        // estimate did not come back is not sent on a guess: a refusal the estimate shows
        // is reported as it is, anything else leaves the hash unused for another try.
        QList<AbiValue> llamada;
        llamada << AbiValue::fromString(parametros.userId) << AbiValue::fromBytes(firma)
                << AbiValue::fromFixedBytes(hashBytes) << AbiValue::fromUint(parametros.nido)
                << AbiValue::fromUint(canasta);
        firmando = true;
        // The entry's steps in the debug log mark where a run that was cut short had got to.
        qCDebug(lcCanastas) << "entry step: signing";
        // Named: g++ 12 may destroy a temporary of a co_await expression twice.
        auto firmar = chains::signGameCall(client, key, contract.address(), contract.encodeCall(u"entrarCanasta", llamada),
                                           eth::Uint256(0), precioGas, fees::TransactionKind::EntrarCanasta);
        chains::SignedGameCall entradaFirmada = co_await std::move(firmar);
        if (!screen)
            co_return;
        firmando = false;

        // 11. Enough for the gas at most.
        const eth::Uint256 saldo = co_await client->getBalance(jugador);
        if (!screen)
            co_return;
        const eth::Uint256 gasMaximo = entradaFirmada.gasLimit * precioGas;
        if (saldo < gasMaximo) {
            const QString titulo = QCoreApplication::translate("BasketEntry", "Saldo de gas insuficiente");
            const QString texto = QCoreApplication::translate("BasketEntry", "⛽ Necesitas al menos %1 BNB disponibles para cubrir el gas máximo de esta entrada.\n\nSi resultas ser el décimo participante, tu transacción activa el sorteo VRF y consume más gas. Tu Hash sigue disponible: agrega BNB y vuelve a intentar.")
                                      .arg(eth::weiToBnb(gasMaximo), 0, 'f', 5);
            co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso);
            co_return;
        }

        // 12. The transaction, behind the processing dialog, after a pause for the node.
        if (!dialogs)
            co_return;
        procesando = dialogs->progress(
            QCoreApplication::translate("BasketEntry", "La transacción está siendo enviada a la Blockchain. No cierres la aplicación."),
            QCoreApplication::translate("BasketEntry", "⏳ Procesando tu entrada..."));
        co_await QCoro::sleepFor(timings.antesDeEnviar);
        if (!screen)
            co_return;
        const QString txHash = entradaFirmada.hash;
        qCDebug(lcCanastas) << "entry step: sending";
        co_await client->sendRawTransaction(entradaFirmada.raw);
        if (!screen)
            co_return;
        qCDebug(lcCanastas) << "entry step: sent";
        // Answered: another flow may read the account's next nonce now.
        entradaFirmada.signing.reset();
        m_enviadas.insert(canasta, txHash);

        // 13.-14. The receipt, asked for every few seconds until the deadline.
        QDeadlineTimer plazoRecibo(timings.plazoRecibo);
        std::optional<eth::TransactionReceipt> recibo;
        while (!plazoRecibo.hasExpired()) {
            std::optional<eth::TransactionReceipt> respuesta = co_await client->getTransactionReceipt(txHash);
            if (!screen)
                co_return;
            // Without its block a receipt cannot place the entry (the draw is searched from
            // there): as far as this run goes, the transaction is not mined yet.
            if (respuesta && baskets::reciboUtil(*respuesta, txHash)) {
                recibo = std::move(respuesta);
                break;
            }
            co_await QCoro::sleepFor(timings.intervaloRecibo);
            if (!screen)
                co_return;
        }
        if (!recibo)
            throw std::runtime_error("La transacción fue enviada, pero todavía no se pudo obtener su confirmación.");
        if (!recibo->succeeded())
            throw std::runtime_error("La transacción fue revertida en el contrato. Se cobró el gas, pero la entrada no fue registrada.");
        EntradaRegistrada entrada;
        entrada.bloque = *recibo->blockNumber;

        // 15. The number the contract gave the player: the receipt's EntradaRegistrada log
        // names it with the round, and numeroDeJugador must say the same. A receipt without
        // that log is asked for again; failed or disagreeing answers are tried again.
        std::optional<baskets::EntradaDelRecibo> registrada =
            baskets::entradaDelRecibo(*recibo, contract, parametros.nido, canasta, jugador);
        QList<AbiValue> argumentosNumero;
        argumentosNumero << AbiValue::fromAddress(jugador) << argumentos;
        QDeadlineTimer plazoNumero(timings.plazoNumero);
        std::optional<quint64> numero;
        while (!plazoNumero.hasExpired() && !numero) {
            try {
                if (!registrada) {
                    const std::optional<eth::TransactionReceipt> otro = co_await client->getTransactionReceipt(txHash);
                    if (!screen)
                        co_return;
                    if (otro && otro->succeeded() && baskets::reciboUtil(*otro, txHash)) {
                        registrada = baskets::entradaDelRecibo(*otro, contract, parametros.nido, canasta, jugador);
                        entrada.bloque = *otro->blockNumber;
                    }
                }
                if (registrada) {
                    const QList<AbiValue> numeroOut = co_await consultar(client, contract, QStringLiteral("numeroDeJugador"), argumentosNumero);
                    if (!screen)
                        co_return;
                    if (!numeroOut.isEmpty() && numeroOut.first().toUint() == eth::Uint256(registrada->numero))
                        numero = registrada->numero;
                    else
                        qCDebug(lcCanastas) << "numeroDeJugador does not match the entry's log";
                }
            } catch (const std::exception &error) {
                qCDebug(lcCanastas) << "numeroDeJugador failed:" << error.what();
            }
            if (!screen)
                co_return;
            if (!numero) {
                co_await QCoro::sleepFor(timings.intervaloNumero);
                if (!screen)
                    co_return;
            }
        }

        // 16. No number: the entry may still be there; the player is told where to look.
        if (!numero) {
            procesando.reset();
            const QString titulo = informacion();
            const QString texto = QCoreApplication::translate("BasketEntry", "El número asignado no llegó. Reintenta, puede ser el Nodo, o verifica los Eventos del contrato a ver si ya lo recibiste.");
            co_await m_screen._mostrarDialogo(titulo, texto, baskets::colorAviso);
            co_return;
        }

        // 17. The draw of this entry.
        qCDebug(lcCanastas) << "entry step: entered";
        procesando.reset();
        entrada.numero = *numero;
        entrada.ronda = registrada->ronda;
        abrirIncubadora(canasta, entrada, jugador, contract);
        co_return;
    } catch (const fees::FeeRefused &error) {
        textoError = QString::fromUtf8(error.what());
        propio = baskets::avisoComision(*textoError);
    } catch (const chains::WrongChain &error) {
        textoError = QString::fromUtf8(error.what());
        propio = baskets::avisoOtraRed(*textoError);
    } catch (const eth::ChainError &error) {
        textoError = error.text();
        fallaDeSocket = error.isSocketFailure();
    } catch (const std::exception &error) {
        textoError = QString::fromUtf8(error.what());
    }

    if (!screen || !textoError)
        co_return;
    qCDebug(lcCanastas) << "basket entry failed:" << *textoError;
    procesando.reset();
    // The program's own refusals already carry the player's message.
    const baskets::AvisoEntrada aviso = propio ? *propio
        : firmando && !baskets::estimacionFallidaSeInforma(*textoError)
            ? baskets::clasificarErrorSinEnviar(*textoError, fallaDeSocket)
            : baskets::clasificarErrorEntrada(*textoError, fallaDeSocket);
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
