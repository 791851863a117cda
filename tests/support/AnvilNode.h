#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <chrono>

// A throw-away anvil node on a free loopback port, chain id 56 unless told otherwise.
// It is killed when the object goes.
class AnvilNode
{
public:
    // The node's first development account (mnemonic "test test … junk"), funded with
    // 10000 ether-equivalent at start.
    static constexpr const char* kFirstPrivateKey = "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
    static constexpr const char* kFirstAddress = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
    static constexpr const char* kSecondPrivateKey = "0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
    static constexpr const char* kSecondAddress = "0x70997970c51812dc3a010c7d01b50e0d17dc79c8";

    explicit AnvilNode(QStringList extraArguments = {}, QString binary = defaultBinary());
    ~AnvilNode();

    AnvilNode(const AnvilNode&) = delete;
    AnvilNode& operator=(const AnvilNode&) = delete;

    // Starts the node and waits until it accepts connections; false with errorString() set
    // when it does not come up in time.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void stop();

    QUrl url() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    static quint16 freePort();
    // The binary the build found (devnet/node_modules/@foundry-rs/anvil-…/bin/anvil).
    static QString defaultBinary();

private:
    QStringList m_extraArguments;
    QString m_binary;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
