#include "GamePlayer.h"

#include "eth/Keccak.h"

namespace devnet {

namespace {

// The program's form of a user identifier: 12 hex digits, then 8 base-36 digits. Taken
// from the address so that a player's identifier is stable across runs.
QString userIdFor(const QString& address)
{
    const QByteArray digest = eth::keccak256(address.toLatin1());
    quint64 tail = 0;
    for (int i = 0; i < 8; ++i)
        tail = (tail << 8) | quint8(digest[i]);
    const QString base36 = QString::number(tail % 2821109907456ull /* 36^8 */, 36).rightJustified(8, QLatin1Char('0'));
    return address.mid(2, 12) + base36;
}

} // namespace

GamePlayer::GamePlayer(eth::WalletKey key, QString label)
    : m_key(std::move(key)), m_label(std::move(label))
{
    m_userId = userIdFor(m_key.address());
    m_signature = signUserId(m_key, m_userId);
}

GamePlayer GamePlayer::fromLabel(const QString& label)
{
    return GamePlayer(eth::WalletKey::fromPrivateKey(eth::keccak256(label.toUtf8())), label);
}

QByteArray GamePlayer::signUserId(const eth::WalletKey& key, const QString& userId)
{
    return key.personalSign(eth::keccak256(userId.toUtf8()));
}

} // namespace devnet
