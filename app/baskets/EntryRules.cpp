/*
 * Translates the outcome of a basket entry into something the player or the caller can use: an
 * error text becomes a dialog, a receipt becomes an entry number and a round. Both error
 * classifiers go through filaDe(), which searches one ordered phrase table, and they differ only
 * in the dialog they fall back to when no row fits. The receipt half first asks whether a receipt
 * is usable at all, then picks the player's own log out of it. The only data kept between calls is
 * the constant table, which holds untranslated text, so each dialog is translated at the moment it
 * is built.
 */
#include "baskets/EntryRules.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <optional>

namespace yemaro::baskets {

// Matches substrings, so "execution reverted" counts through "revert" and "Firma no validada"
// through "firma", while "insufficient funds" holds none of the three words and gives false.
bool estimacionFallidaSeInforma(const QString &textoError)
{
    const QString texto = textoError.toLower();
    return texto.contains(u"revert") || texto.contains(u"hash") || texto.contains(u"firma");
}

namespace {

// The phrases are matched on the node's own words and never translated; the title and the
// text are marked here and translated when the dialog is built, in the player's language.
struct TextoAviso
{
    // Both texts are source strings that serve as lookup keys in traducido(). They point to string
    // literals, so they stay valid for the life of the program.
    const char *titulo;
    const char *texto;
    QString color;
};

struct Fila
{
    // Phrases must be written in lower case: filaDe() lower-cases the error text but not the
    // phrase, so a capital here would never match. One matching phrase is enough.
    QStringList frases;
    TextoAviso aviso;
    bool fallaDeSocket = false;   // the row a socket failure of the chain client lands in
};

// The context "EntryRules" has to equal the one in the table's QT_TRANSLATE_NOOP marks, otherwise
// the lookup finds nothing and the player sees the source text.
AvisoEntrada traducido(const TextoAviso &aviso)
{
    return {QCoreApplication::translate("EntryRules", aviso.titulo),
            QCoreApplication::translate("EntryRules", aviso.texto), aviso.color};
}

// Searched in this order; the first row with a matching phrase decides.
const std::array<Fila, 9> &filas()
{
    // Built once, on the first call. Row order matters when a text fits two rows: "network error:
    // too many requests" gives "RPC ocupado", because that row stands before the one with
    // "network". The array size must follow the number of rows; a row left empty would have no
    // phrases and never match.
    static const std::array<Fila, 9> tabla = {{
        {{QStringLiteral("insufficient funds")},
         {QT_TRANSLATE_NOOP("EntryRules", "Saldo insuficiente"),
          QT_TRANSLATE_NOOP("EntryRules", "⛽ Tu billetera no tiene suficiente BNB para cubrir el gas de esta operación.\n\n💰 Deposita un poco más de BNB y vuelve a intentarlo."),
          colorAviso}},
        {{QStringLiteral("rate limit"), QStringLiteral("too many requests"), QStringLiteral("limit exceeded"), QStringLiteral("-32005")},
         {QT_TRANSLATE_NOOP("EntryRules", "RPC ocupado"),
          QT_TRANSLATE_NOOP("EntryRules", "📡 El nodo RPC rechazó temporalmente la consulta porque alcanzó su límite de solicitudes.\n\nTu Hash no se pierde. Espera unos segundos o cambia de RPC y vuelve a intentarlo."),
          colorAviso}},
        {{QStringLiteral("hash ya utilizado")},
         {QT_TRANSLATE_NOOP("EntryRules", "Hash ya utilizado"),
          QT_TRANSLATE_NOOP("EntryRules", "⚠️ Este Hash ya fue utilizado.\n\nRegresa al Nido para obtener un Hash disponible y realiza una nueva entrada."),
          colorAviso}},
        {{QStringLiteral("hash no corresponde al nido")},
         {QT_TRANSLATE_NOOP("EntryRules", "Hash incorrecto"),
          QT_TRANSLATE_NOOP("EntryRules", "⚠️ Este Hash no corresponde a este Nido.\n\nRegresa al Nido y utiliza el Hash correspondiente."),
          colorAviso}},
        {{QStringLiteral("hash no pertenece al remitente")},
         {QT_TRANSLATE_NOOP("EntryRules", "Hash no válido"), QT_TRANSLATE_NOOP("EntryRules", "⚠️ Este Hash no pertenece a esta billetera."), colorAviso}},
        {{QStringLiteral("firma no validada")},
         {QT_TRANSLATE_NOOP("EntryRules", "Firma no válida"), QT_TRANSLATE_NOOP("EntryRules", "⚠️ La firma de tu billetera no pudo ser validada por el contrato."),
          colorAviso}},
        // A round keeps the price its nest had when it opened: a hash paid before or after a
        // price change fits only rounds of its own price.
        {{QStringLiteral("monto del hash distinto al de la ronda")},
         {QT_TRANSLATE_NOOP("EntryRules", "Precio distinto"),
          QT_TRANSLATE_NOOP("EntryRules", "⚠️ Este Hash se pagó a un precio distinto al de la ronda de esta canasta.\n\nTu Hash sigue disponible: entra en otra canasta de este Nido o reembólsalo en \"Mis sorteos\"."),
          colorAviso}},
        {{QStringLiteral("connection reset"), QStringLiteral("connection closed"), QStringLiteral("network")},
         {QT_TRANSLATE_NOOP("EntryRules", "Problema de conexión:"),
          QT_TRANSLATE_NOOP("EntryRules", "📡 No se pudo completar la comunicación con la Blockchain.\n\n⚠️ Revisa tu conexión a Internet o verifica que tu RPC está correcto."),
          colorConexion},
         true},
        {{QStringLiteral("fue revertida")},
         {QT_TRANSLATE_NOOP("EntryRules", "Entrada no registrada"),
          QT_TRANSLATE_NOOP("EntryRules", "⚠️ La transacción fue revertida en el contrato. Se cobró el gas, pero la entrada no fue registrada. Tu Hash sigue disponible: vuelve a intentarlo."),
          colorAviso}},
    }};
    return tabla;
}

// Returns nothing when no row fits, which leaves the fallback to the caller. With fallaDeSocket
// set, the search cannot get past the connection row: a socket failure whose text holds "fue
// revertida" is reported as a connection problem, while one holding "insufficient funds" still
// gets the balance dialog.
std::optional<AvisoEntrada> filaDe(const QString &textoError, bool fallaDeSocket)
{
    const QString texto = textoError.toLower();
    for (const Fila &fila : filas()) {
        for (const QString &frase : fila.frases) {
            if (texto.contains(frase))
                return traducido(fila.aviso);
        }
        // A socket failure sits in the connection row's place: phrases of earlier rows
        // still win, later ones do not.
        if (fallaDeSocket && fila.fallaDeSocket)
            return traducido(fila.aviso);
    }
    return std::nullopt;
}

} // namespace

// For failures where the transaction may already be out. The fallback therefore makes no promise
// about the hash and sends the player to the contract's events to see whether the entry arrived.
AvisoEntrada clasificarErrorEntrada(const QString &textoError, bool fallaDeSocket)
{
    if (const std::optional<AvisoEntrada> aviso = filaDe(textoError, fallaDeSocket))
        return *aviso;
    return {QCoreApplication::translate("EntryRules", "Error en la operación"),
            QCoreApplication::translate("EntryRules", "⚠️ No se pudo completar la operación porque ocurrió un error que la aplicación no pudo identificar.\n\n🔄 Revisa las Instrucciones Rápidas, verifica tu conexión a Internet, RPC, Hash válido y tu saldo de BNB, y vuelve a intentarlo.\n\nSi el problema continúa, revisa los Eventos del contrato para comprobar si la entrada llegó a la Blockchain."),
            colorAviso};
}

// Use only while nothing has been sent: the fallback tells the player so in plain words, which
// would mislead after a send. Known phrases still get the same rows as in
// clasificarErrorEntrada().
AvisoEntrada clasificarErrorSinEnviar(const QString &textoError, bool fallaDeSocket)
{
    if (const std::optional<AvisoEntrada> aviso = filaDe(textoError, fallaDeSocket))
        return *aviso;
    return {QCoreApplication::translate("EntryRules", "Entrada no preparada"),
            QCoreApplication::translate("EntryRules", "⚠️ No se pudo preparar tu entrada porque el nodo RPC no respondió como se esperaba. No se envió nada y tu Hash sigue disponible.\n\n🔄 Espera unos segundos o cambia de RPC y vuelve a intentarlo."),
            colorAviso};
}

// Only the title is translated here; the text is shown exactly as received, so it must already be
// in the player's language.
AvisoEntrada avisoComision(const QString &texto)
{
    return {QCoreApplication::translate("EntryRules", "Comisión de red"), texto, colorAviso};
}

AvisoEntrada avisoOtraRed(const QString &texto)
{
    return {QCoreApplication::translate("EntryRules", "Red incorrecta"), texto, colorAviso};
}

// A receipt that carries no transaction hash is accepted, since it contradicts nothing; one with a
// different hash is not. Hex digits may come in either case, hence the comparison without case.
// The status is not looked at, so a receipt of a reverted transaction passes too.
bool reciboUtil(const eth::TransactionReceipt &recibo, const QString &txHash)
{
    if (!recibo.blockNumber)
        return false;
    return recibo.transactionHash.isEmpty() || recibo.transactionHash.compare(txHash, Qt::CaseInsensitive) == 0;
}

std::optional<EntradaDelRecibo> entradaDelRecibo(const eth::TransactionReceipt &recibo, const eth::ContractHandle &juego,
                                                 int nido, int canasta, const QString &jugador)
{
    const eth::AbiEvent &evento = juego.event(u"EntradaRegistrada");
    for (const eth::EventLog &log : recibo.logs) {
        // The first topic identifies the event by its signature. Checking it and the address
        // before decoding keeps other events of the same transaction away from the decoder.
        if (log.removed || log.address.compare(juego.address(), Qt::CaseInsensitive) != 0 || log.topics.isEmpty()
            || log.topics.first() != evento.topic())
            continue;
        try {
            const QList<eth::AbiValue> valores = evento.decodeLog(log);
            // The size is tested first because the indexes after it depend on it. The values are
            // nest, basket, player, entry number and round: for nest 2 and basket 7, a log of 2,
            // 7, the player's address, 31 and 4 yields numero 31 and ronda 4. The first log that
            // fits ends the search.
            if (valores.size() != 5 || valores[0].toUint() != eth::Uint256(nido)
                || valores[1].toUint() != eth::Uint256(canasta)
                || valores[2].toAddress().compare(jugador, Qt::CaseInsensitive) != 0)
                continue;
            return EntradaDelRecibo{valores[3].toUInt64(), valores[4].toUInt64()};
        } catch (const std::exception &) {
            // A log that does not decode says nothing about this entry.
        }
    }
    return std::nullopt;
}

} // namespace yemaro::baskets
