/*
 * Raises a player's withdrawable amount by editing the game's storage on an anvil node. It does
 * not rely on fixed slot numbers: findSlot() tries candidates and asks the game's getter which one
 * it reads. credit() locates both slots first, then raises the player's amount, the total and the
 * game's balance by the same sum, and finally reads the result back through the getter.
 */
#include "PlayerCredit.h"

#include "Artifacts.h"

#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QJsonArray>

#include <optional>
#include <stdexcept>

namespace devnet {

namespace {

// Storage slots tried for the two values: the game's own state follows the few slots of
// the bases it derives from.
constexpr quint64 kSlotsToTry = 64;

QCoro::Task<eth::Uint256> readSlot(eth::ChainClient* client, QString game, QByteArray slot)
{
    const QJsonArray params{game, eth::toHex(slot), QStringLiteral("latest")};
    const QJsonValue value = co_await client->request(QStringLiteral("eth_getStorageAt"), params);
    co_return eth::fromBigEndian(eth::fromHex(value.toString(), 32));
}

// Sets the slot directly on the node, without a transaction or any contract code. The value goes
// out as a full 32-byte word.
QCoro::Task<> writeSlot(eth::ChainClient* client, QString game, QByteArray slot, eth::Uint256 value)
{
    const QJsonArray params{game, eth::toHex(slot), eth::toHex(eth::toWord(value))};
    co_await client->request(QStringLiteral("anvil_setStorageAt"), params);
}

QCoro::Task<eth::Uint256> readGetter(eth::ChainClient* client, QString game, QString function,
                                     QList<eth::AbiValue> arguments)
{
    const auto outputs = co_await client->callFunction(gameContract(game), function, arguments);
    // Guards first() below, which must not be called on an empty list.
    if (outputs.isEmpty())
        throw std::runtime_error("the game answered nothing");
    co_return outputs.first().toUint();
}

// The slot whose value the getter answers: each candidate is set to a marker, the getter
// asked, and the slot put back as it was.
template<typename SlotOf>
QCoro::Task<std::optional<QByteArray>> findSlot(eth::ChainClient* client, QString game, QString function,
                                                QList<eth::AbiValue> arguments, SlotOf slotOf)
{
    const eth::Uint256 before = co_await readGetter(client, game, function, arguments);
    // Differs from the present value, so a changed answer shows which slot the getter reads. A
    // present value of 0 makes the marker 0x5eed.
    const eth::Uint256 marker = before + 0x5eed;
    for (quint64 index = 0; index < kSlotsToTry; ++index) {
        const QByteArray slot = slotOf(index);
        const eth::Uint256 kept = co_await readSlot(client, game, slot);
        // The right slot must already hold what the getter answers, so others are never written.
        // This alone does not decide: when the value is 0, every unused slot matches too.
        if (kept != before)
            continue;
        co_await writeSlot(client, game, slot, marker);
        const eth::Uint256 seen = co_await readGetter(client, game, function, arguments);
        // Put back before the comparison, so the slot is restored whether it was the right one or
        // not.
        co_await writeSlot(client, game, slot, kept);
        if (seen == marker)
            co_return slot;
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<eth::Uint256> PlayerCredit::credit(eth::ChainClient* client, QString game, QString player,
                                               eth::Uint256 amount)
{
    player = player.toLower();
    QList<eth::AbiValue> owner;
    owner.append(eth::AbiValue::fromAddress(player));
    // The 20-byte address widened to a 32-byte word, the form in which Solidity hashes a mapping
    // key.
    const QByteArray key = eth::toWord(eth::fromBigEndian(eth::fromHex(player, 20)));
    // A mapping's entry lies at keccak256(key, slot index), so the candidates are hashes. The
    // lambda's reference to key stays good because this coroutine's frame lives on while it
    // awaits.
    const auto saldo = co_await findSlot(client, game, QStringLiteral("saldoPendiente"), owner,
                                         [&](quint64 index) { return eth::keccak256(key + eth::toWord(index)); });
    const QList<eth::AbiValue> none;
    // A plain variable lies at its index itself, so no hash is needed.
    const auto total = co_await findSlot(client, game, QStringLiteral("totalPendiente"), none,
                                         [](quint64 index) { return eth::toWord(index); });
    // Checked before anything is credited: without both slots the amounts are left as they were.
    if (!saldo || !total)
        throw std::runtime_error("no saldoPendiente / totalPendiente slot in the game's storage");

    const eth::Uint256 saldoBefore = co_await readSlot(client, game, *saldo);
    co_await writeSlot(client, game, *saldo, saldoBefore + amount);
    const eth::Uint256 totalBefore = co_await readSlot(client, game, *total);
    co_await writeSlot(client, game, *total, totalBefore + amount);
    // The balance grows with the total so that the game holds the coins it now owes. Crediting 5
    // to a player with 2, a total of 10 and a balance of 30 gives 7, 15 and 35, and 7 is returned.
    const eth::Uint256 balance = co_await client->getBalance(game);
    const QJsonArray params{game, eth::toQuantity(balance + amount)};
    co_await client->request(QStringLiteral("anvil_setBalance"), params);
    const eth::Uint256 credited = co_await readGetter(client, game, QStringLiteral("saldoPendiente"), owner);
    co_return credited;
}

} // namespace devnet
