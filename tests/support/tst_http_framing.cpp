// The framing the tests' own HTTP servers read requests with: a request is taken only once
// its head and its whole body have come, however the bytes are split on the way, and what
// follows it stays for the next one.

#include "HttpFraming.h"

#include <QTest>

namespace {

const QByteArray kBody = R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId","params":[]})";
const QByteArray kHead = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(kBody.size()) + "\r\n\r\n";
const QByteArray kRequest = kHead + kBody;

} // namespace

class TestHttpFraming : public QObject
{
    Q_OBJECT

private slots:
    void takesARequestOnceWhole_data();
    void takesARequestOnceWhole();
    void replySaysItsLengthInBytes();
};

void TestHttpFraming::takesARequestOnceWhole_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // The piece after which the request is taken, counting from 0.
    QTest::addColumn<int>("takenAfter");
    QTest::addColumn<QByteArray>("body");
    // What stays in the buffer once the request is taken.
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("in one piece") << QList<QByteArray>{kRequest} << 0 << kBody << QByteArray();
    QTest::newRow("head split before its blank line")
        << QList<QByteArray>{kHead.left(kHead.size() - 2), kHead.right(2) + kBody} << 1 << kBody << QByteArray();
    QTest::newRow("head alone, then the body")
        << QList<QByteArray>{kHead, kBody} << 1 << kBody << QByteArray();
    QTest::newRow("body short by its last byte")
        << QList<QByteArray>{kRequest.chopped(1), kRequest.right(1)} << 1 << kBody << QByteArray();
    QTest::newRow("header name in capitals")
        << QList<QByteArray>{"POST / HTTP/1.1\r\nCONTENT-LENGTH: 4\r\n\r\nab", "cd"} << 1 << QByteArray("abcd")
        << QByteArray();
    QTest::newRow("no body") << QList<QByteArray>{"GET / HTTP/1.1\r\nHost: x\r\n\r\n"} << 0 << QByteArray()
                             << QByteArray();
    QTest::newRow("the next request behind it stays")
        << QList<QByteArray>{kRequest + kRequest.left(20)} << 0 << kBody << kRequest.left(20);
}

void TestHttpFraming::takesARequestOnceWhole()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, takenAfter);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, left);

    QByteArray buffer;
    for (int i = 0; i < pieces.size(); ++i) {
        buffer += pieces[i];
        const QByteArray before = buffer;
        const std::optional<HttpRequest> request = takeHttpRequest(buffer);
        if (i < takenAfter) {
            QVERIFY2(!request, qPrintable(QStringLiteral("taken after piece %1").arg(i)));
            QCOMPARE(buffer, before);
            continue;
        }
        QVERIFY2(request, qPrintable(QStringLiteral("not taken after piece %1").arg(i)));
        QCOMPARE(request->body, body);
        QCOMPARE(buffer, left);
        return;
    }
    QFAIL("the pieces ended before the request was taken");
}

void TestHttpFraming::replySaysItsLengthInBytes()
{
    // An emoji is four bytes in UTF-8: a length counted in characters would cut the reply short.
    const QByteArray body = QStringLiteral("{\"mensaje\":\"Sorteo terminado 🐣\"}").toUtf8();
    QByteArray reply = httpReply(429, "Too Many Requests", "text/html", body);
    QVERIFY(reply.startsWith("HTTP/1.1 429 Too Many Requests\r\n"));
    QVERIFY(reply.contains("\r\nConnection: close\r\n"));
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    QVERIFY(reply.left(headEnd).contains("\r\nContent-Length: " + QByteArray::number(body.size())));
    QCOMPARE(reply.mid(headEnd + 4), body);
}

QTEST_GUILESS_MAIN(TestHttpFraming)
#include "tst_http_framing.moc"
