// How the logs of the game contract become the rows of "Mis sorteos": which logs are the
// player's, the state each round shows (a declared winner only once the contract confirmed
// it), the player's words for each state and the incubator's parameters of an entry.

#include "history/HistoryRecords.h"

#include "eth/Amount.h"
#include "eth/Hex.h"

#include <QTest>

using namespace yemaro::history;

Q_DECLARE_METATYPE(Estado)
Q_DECLARE_METATYPE(Suceso)
Q_DECLARE_METATYPE(eth::EventLog)
Q_DECLARE_METATYPE(std::optional<EstadoRonda>)

namespace {

const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);   // 0.01 BNB

QByteArray topico(const char *firma)
{
    return QByteArray(firma).leftJustified(32, 'x');
}

const TopicosResultado kTopicos{topico("ganador"), topico("premio"), topico("reembolso"), topico("fallido")};
const QByteArray kEntrada = topico("entrada");

QByteArray palabraDe(const QString &direccion)
{
    return QByteArray(12, '\0') + eth::fromHex(direccion, 20);
}

eth::EventLog log(const QByteArray &t0, int nido, int canasta, const QString &direccion, QList<eth::Uint256> datos)
{
    eth::EventLog l;
    l.topics = {t0, eth::toWord(nido), eth::toWord(canasta), palabraDe(direccion)};
    for (const eth::Uint256 &d : datos)
        l.data += eth::toWord(d);
    l.blockNumber = 120;
    l.transactionHash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
    l.logIndex = 3;
    return l;
}

Entrada entrada()
{
    Entrada e;
    e.ronda = 7;
    e.nido = 1;
    e.canasta = 3;
    e.numero = 427;
    e.bloque = 100;
    e.tx = QStringLiteral("0xentrada");
    return e;
}

Suceso suceso(Suceso::Tipo tipo, const QString &direccion, eth::Uint256 valor, quint64 ronda = 7, int canasta = 3)
{
    Suceso s;
    s.tipo = tipo;
    s.ronda = ronda;
    s.nido = 1;
    s.canasta = canasta;
    s.direccion = direccion;
    s.valor = valor;
    s.tx = QStringLiteral("0xresultado");
    return s;
}

} // namespace

class TestHistoryRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOnlyThePlayersEntries_data()
    {
        QTest::addColumn<eth::EventLog>("log");
        QTest::addColumn<bool>("suya");
        QTest::newRow("the player's") << log(kEntrada, 1, 3, kYo, {427, 7}) << true;
        QTest::newRow("another player's") << log(kEntrada, 1, 3, kOtro, {427, 7}) << false;
        eth::EventLog quitado = log(kEntrada, 1, 3, kYo, {427, 7});
        quitado.removed = true;
        QTest::newRow("taken back by a reorganisation") << quitado << false;
        QTest::newRow("another event") << log(kTopicos.ganadorDeclarado, 1, 3, kYo, {427, 7}) << false;
    }
    void readsOnlyThePlayersEntries()
    {
        QFETCH(eth::EventLog, log);
        QFETCH(bool, suya);
        const std::optional<Entrada> leida = leerEntrada(log, kEntrada, kYo.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        QCOMPARE(leida.has_value(), suya);
        if (suya) {
            QCOMPARE(leida->ronda, quint64(7));
            QCOMPARE(leida->numero, quint64(427));
            QCOMPARE(leida->nido, 1);
            QCOMPARE(leida->canasta, 3);
            QCOMPARE(leida->bloque, quint64(120));
        }
    }

    void readsEachResultsRound_data()
    {
        QTest::addColumn<eth::EventLog>("log");
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("valor");
        QTest::newRow("GanadorDeclarado: number, round")
            << log(kTopicos.ganadorDeclarado, 1, 3, kOtro, {55, 7}) << int(Suceso::Tipo::GanadorDeclarado) << "55";
        // The prize log carries the commission before the round.
        QTest::newRow("PremioPagado: prize, commission, round")
            << log(kTopicos.premioPagado, 1, 3, kOtro, {900, 100, 7}) << int(Suceso::Tipo::PremioPagado) << "900";
        QTest::newRow("Reembolsado: amount, round")
            << log(kTopicos.reembolsado, 1, 3, kYo, {kDecimo, 7}) << int(Suceso::Tipo::Reembolsado) << eth::toDecimal(kDecimo);
        QTest::newRow("PagoFallido: amount, round")
            << log(kTopicos.pagoFallido, 1, 3, kYo, {kDecimo, 7}) << int(Suceso::Tipo::PagoFallido) << eth::toDecimal(kDecimo);
    }
    void readsEachResultsRound()
    {
        QFETCH(eth::EventLog, log);
        QFETCH(int, tipo);
        QFETCH(QString, valor);
        const std::optional<Suceso> s = leerSuceso(log, kTopicos);
        QVERIFY(s);
        QCOMPARE(int(s->tipo), tipo);
        QCOMPARE(s->ronda, quint64(7));
        QCOMPARE(eth::toDecimal(s->valor), valor);
        QCOMPARE(s->indice, quint64(3));
    }

    void aShortResultLogIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, leerSuceso(log(kTopicos.premioPagado, 1, 3, kOtro, {900, 100}), kTopicos));
    }

    void eachRoundShowsItsState_data()
    {
        QTest::addColumn<QList<Suceso>>("sucesos");
        QTest::addColumn<bool>("verificado");
        QTest::addColumn<std::optional<EstadoRonda>>("estado");
        QTest::addColumn<Estado>("esperado");
        QTest::addColumn<QString>("texto");
        using T = Suceso::Tipo;
        const eth::Uint256 premio = 9 * kDecimo;
        QTest::newRow("waiting")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>(EstadoRonda{4, false}) << Estado::Esperando
            << "⏳ Esperando jugadores (4/10)";
        QTest::newRow("waiting, the contract not asked yet")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>() << Estado::Esperando << "⏳ Esperando jugadores";
        QTest::newRow("full, the draw not in yet")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>(EstadoRonda{10, false}) << Estado::Sorteando
            << "🎲 Sorteando...";
        QTest::newRow("drawn, no log read yet")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>(EstadoRonda{10, true}) << Estado::Sorteando
            << "🎲 Sorteando...";
        const QString anulado = QStringLiteral("🚫 Sorteo anulado: tu Hash quedó libre para entrar en otra canasta o reembolsarlo");
        QTest::newRow("voided: not filled in time")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>(EstadoRonda{4, false, true}) << Estado::Anulado << anulado;
        QTest::newRow("voided: the draw never came")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>(EstadoRonda{10, false, true}) << Estado::Anulado << anulado;
        QTest::newRow("voided, beside a winner log the contract never confirmed")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kYo, 427)} << false
            << std::optional<EstadoRonda>(EstadoRonda{10, false, true}) << Estado::Anulado << anulado;
        // A refusing winner voids a drawn round: its refunds tell the rest.
        QTest::newRow("voided by the refusing winner, its logs not read yet")
            << QList<Suceso>{} << false << std::optional<EstadoRonda>(EstadoRonda{10, true, true}) << Estado::Sorteando
            << "🎲 Sorteando...";
        QTest::newRow("declared but not confirmed by the contract")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kYo, 427)} << false << std::optional<EstadoRonda>() << Estado::Sorteando
            << "🎲 Sorteando...";
        QTest::newRow("won")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kYo, 427), suceso(T::PremioPagado, kYo, premio)} << true
            << std::optional<EstadoRonda>() << Estado::Ganado << "🏆 ¡Ganaste 0.09 BNB!";
        QTest::newRow("not won")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kOtro, 55), suceso(T::PremioPagado, kOtro, premio)} << true
            << std::optional<EstadoRonda>() << Estado::NoGanado << "No ganaste: ganó 0x3c44...93bc con el número 55";
        QTest::newRow("refunded")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kOtro, 55), suceso(T::PagoFallido, kOtro, kDecimo),
                             suceso(T::Reembolsado, kYo, kDecimo), suceso(T::Reembolsado, kTercero(), kDecimo)}
            << true << std::optional<EstadoRonda>() << Estado::Reembolsado << "💸 Reembolso de 0.01 BNB";
        QTest::newRow("the player's payment failed: credited")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kYo, 427), suceso(T::PagoFallido, kYo, kDecimo)} << true
            << std::optional<EstadoRonda>() << Estado::Acreditado
            << "⚠️ Pago fallido: 0.01 BNB acreditados para retirar";
        // Another round's or basket's logs say nothing about this entry.
        QTest::newRow("another round's winner")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kYo, 427, 6)} << true
            << std::optional<EstadoRonda>(EstadoRonda{2, false}) << Estado::Esperando << "⏳ Esperando jugadores (2/10)";
        QTest::newRow("another basket's refund")
            << QList<Suceso>{suceso(T::GanadorDeclarado, kOtro, 55), suceso(T::Reembolsado, kYo, kDecimo, 7, 4)} << true
            << std::optional<EstadoRonda>() << Estado::NoGanado << "No ganaste: ganó 0x3c44...93bc con el número 55";
    }
    void eachRoundShowsItsState()
    {
        QFETCH(QList<Suceso>, sucesos);
        QFETCH(bool, verificado);
        QFETCH(std::optional<EstadoRonda>, estado);
        QFETCH(Estado, esperado);
        QFETCH(QString, texto);
        const Fila fila = filaDe(entrada(), sucesos, verificado, estado, kYo);
        QCOMPARE(fila.estado, esperado);
        QCOMPARE(textoEstado(fila), texto);
        QCOMPARE(enCurso(fila.estado), esperado == Estado::Esperando || esperado == Estado::Sorteando);
    }

    void aRunningDrawReopensAsTheBasketEntryOpensIt()
    {
        QCOMPARE(lineaEnCurso(entrada()), QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3"));
        const QVariantMap p = parametrosIncubadora(entrada(), QStringLiteral("http://127.0.0.1:1"),
                                                   QStringLiteral("0xABCDEF0000000000000000000000000000000001"),
                                                   QStringLiteral("[]"), kYo.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        QCOMPARE(p.value("nido").toInt(), 1);
        QCOMPARE(p.value("canasta").toInt(), 3);
        QCOMPARE(p.value("numeroDeJugador").toLongLong(), 427);
        QCOMPARE(p.value("bloqueEntrada").toLongLong(), 100);
        QCOMPARE(p.value("ronda").toLongLong(), 7);
        QCOMPARE(p.value("publicAddress").toString(), kYo);
        QCOMPARE(p.value("contractAddress").toString(), QStringLiteral("0xabcdef0000000000000000000000000000000001"));
        QCOMPARE(p.value("rpcUrl").toString(), QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(p.value("contractAbi").toString(), QStringLiteral("[]"));
    }

    void theExplorerLinkOnlyWhereTheChainHasOne_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("enlace");
        QTest::newRow("bscscan") << "https://bscscan.com/tx/" << "https://bscscan.com/tx/0xabc";
        QTest::newRow("devnet: none") << "" << "";
    }
    void theExplorerLinkOnlyWhereTheChainHasOne()
    {
        QFETCH(QString, base);
        QFETCH(QString, enlace);
        QCOMPARE(enlaceExplorador(base, QStringLiteral("0xabc")), enlace);
    }

private:
    static QString kTercero() { return QStringLiteral("0x90f79bf6eb2c4f870365e785982e1f101e93b906"); }
};

QTEST_GUILESS_MAIN(TestHistoryRules)
#include "tst_history_rules.moc"
