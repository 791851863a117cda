#pragma once

#include "eth/WalletKey.h"

#include <QByteArray>
#include <QString>

namespace devnet {

// Someone who plays through the contract as the program does: a key, a user identifier
// (12 lower-case hex digits and 8 base-36 digits) and the key's EIP-191 signature of
// keccak256(userId), which entrarCanasta checks against the sender.
class GamePlayer
{
public:
    explicit GamePlayer(eth::WalletKey key, QString label = {});

    // A key that follows from a label alone (keccak256 of it), so bots and test players are
    // the same accounts on every run without a secret to keep.
    static GamePlayer fromLabel(const QString& label);

    const eth::WalletKey& key() const { return m_key; }
    QString address() const { return m_key.address(); }
    QString label() const { return m_label; }
    QString userId() const { return m_userId; }
    QByteArray userIdSignature() const { return m_signature; }

    // What the program's wallet signs: the personal message over keccak256(bytes(userId)).
    static QByteArray signUserId(const eth::WalletKey& key, const QString& userId);

private:
    eth::WalletKey m_key;
    QString m_label;
    QString m_userId;
    QByteArray m_signature;
};

} // namespace devnet
