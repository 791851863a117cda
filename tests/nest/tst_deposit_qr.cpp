// The deposit QR code: what it encodes is what a phone wallet reads back (decoded here
// with zbar), drawn with the quiet zone scanners need, and shown under the address on the
// nest screen with its accessible name.

#include "../shell/AppWindow.h"
#include "AnvilNode.h"

#include "nest/NidoScreenState.h"
#include "nest/QrCodeItem.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QTest>

#include <zbar.h>

using yemaro::QrCodeItem;

namespace {

// Every QR code zbar finds in the picture, as text.
QStringList decodeQr(const QImage &picture)
{
    // zbar.h puts its C interface into namespace zbar when read as C++.
    using namespace zbar;
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());

    zbar_image_scanner_t *scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t *image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
    zbar_image_set_data(image, pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList found;
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t *symbol = zbar_image_first_symbol(image); symbol; symbol = zbar_symbol_next(symbol))
            found << QString::fromUtf8(zbar_symbol_get_data(symbol), int(zbar_symbol_get_data_length(symbol)));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

// The picture at a size a camera would see, every module four pixels wide.
QImage enlarged(const QImage &code)
{
    return code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

class TestDepositQr : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<platform::MemoryPreferencesStore> preferences;

private Q_SLOTS:
    void rendersWhatScannersRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("an address") << QStringLiteral("0xe7f1725e7734ce288f8367e1bb143e90bb3f0512");
        QTest::newRow("the zero address") << QStringLiteral("0x0000000000000000000000000000000000000000");
        QTest::newRow("all ones") << QStringLiteral("0xffffffffffffffffffffffffffffffffffffffff");
        QTest::newRow("a long text takes a larger code") << QStringLiteral("0x%1").arg(QString(300, u'a'));
    }

    void rendersWhatScannersRead()
    {
        QFETCH(QString, text);
        const QImage code = QrCodeItem::render(text);
        QVERIFY(!code.isNull());
        QCOMPARE(code.width(), code.height());
        QCOMPARE(decodeQr(enlarged(code)), QStringList{text});

        // Only black and white, and a white frame of the quiet zone's width all round.
        int dark = 0;
        for (int y = 0; y < code.height(); ++y) {
            for (int x = 0; x < code.width(); ++x) {
                const int value = qGray(code.pixel(x, y));
                QVERIFY2(value == 0 || value == 255, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                const bool inQuietZone = x < QrCodeItem::kQuietZone || y < QrCodeItem::kQuietZone
                                         || x >= code.width() - QrCodeItem::kQuietZone
                                         || y >= code.height() - QrCodeItem::kQuietZone;
                if (inQuietZone)
                    QVERIFY2(value == 255, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                dark += value == 0;
            }
        }
        QVERIFY(dark > 0);
    }

    void nothingToDrawForTextsNoCodeHolds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("beyond the largest code") << QString(8000, u'a');
    }

    void nothingToDrawForTextsNoCodeHolds()
    {
        QFETCH(QString, text);
        QVERIFY(QrCodeItem::render(text).isNull());
    }

    void nestScreenShowsTheAddressAsACode()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        preferences = std::make_unique<platform::MemoryPreferencesStore>();
        // An endpoint nobody listens on: the screen must not reach a devnet by accident.
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort());
        preferences->setStringList(QStringLiteral("rpcList"),
                                   {QStringLiteral("{\"url\":\"%1\",\"chainId\":\"56\"}").arg(closed)});
        store->entries().insert(QStringLiteral("selectedRpcUrl"), closed);
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        yemaro::AppContext::current().secureStore = store.get();
        yemaro::AppContext::current().preferences = preferences.get();
        yemaro::AppContext::current().navigation->push(QStringLiteral("NidoScreen"));
        // The page is built before it is pushed: wait for it, then for its transition.
        QTRY_VERIFY(app->item("generarButton") && app->item("generarButton")->isEnabled());
        QTRY_VERIFY(!app->stack()->property("busy").toBool());
        QVERIFY(app->click("generarButton"));
        auto *state = app->item("NidoScreen")->findChild<yemaro::NidoScreenState *>();
        QVERIFY(state);
        QTRY_VERIFY(state->walletGenerated());

        QQuickItem *code = nullptr;
        QTRY_VERIFY((code = app->item("depositQrCode")) && uidriver::isShown(code));
        QCOMPARE(code->property("text").toString(), state->publicAddress());
        // Layouts settle over a few frames after the wallet appears: aim again each time.
        QTRY_VERIFY([&] {
            uidriver::scrollIntoView(code);
            const QRectF area = code->mapRectToScene(code->boundingRect());
            const QImage shot = app->window->grabWindow().copy(area.toAlignedRect());
            return decodeQr(shot) == QStringList{state->publicAddress()};
        }());

        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(code);
        QVERIFY(node);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Código QR de la dirección"));
        app.reset();
    }
};

QTEST_MAIN(TestDepositQr)
#include "tst_deposit_qr.moc"
