/*
 * Brings a devnet up in one coroutine and takes it down again. start either attaches to a node
 * that already has the contracts or launches its own and deploys them, then grants money, starts
 * the bots and the oracle, and optionally watches a key chain entry for an address to fund. These
 * helpers share one chain client, and the bots and the oracle also share one transaction sender,
 * through plain pointers. That is why the client and the sender are created first, and why stop
 * ends their users before closing the client.
 */
#include "DevnetRunner.h"

#include "Artifacts.h"
#include "Deployer.h"
#include "DevnetLog.h"
#include "PlayerCredit.h"

#include "BuildSettings.h"

#include "eth/Hex.h"

#include <QJsonArray>
#include <QTcpServer>

#include <stdexcept>

#include "store/KeychainSecureStore.h"

namespace devnet {

namespace {

// Grants in whole BNB, turned into wei by bnbToWei where they are used.
constexpr unsigned kFundGrantBnb = 100;
constexpr unsigned kKeychainGrantBnb = 10;
constexpr unsigned kBotBalanceBnb = 1000;
// What --credit leaves withdrawable: 0.05 BNB, a refund of a few entries.
const eth::Uint256 kCreditWei = eth::Uint256(50'000'000'000'000'000ull);

} // namespace

DevnetRunner::DevnetRunner(RunnerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    if (m_options.anvil.isEmpty())
        m_options.anvil = defaultAnvil();
}

// Calls stop even if the owner already did, so stop has to bear being called twice.
DevnetRunner::~DevnetRunner()
{
    stop();
}

QString DevnetRunner::defaultAnvil()
{
    return QStringLiteral(YEMARO_DEFAULT_ANVIL_BIN);
}

// Returns the game's address once everything runs. A failure in a step leaves as an exception,
// with the members made so far still set, and stop then handles just those.
QCoro::Task<QString> DevnetRunner::start()
{
    // A block time below one second, such as 0 for mining at once, picks 50 ms; the usual 1 second
    // picks 200 ms.
    const GameTransactions::Timing txTiming{std::chrono::milliseconds(m_options.blockTime < 1 ? 50 : 200),
                                            std::chrono::seconds(60)};
    Deployer::Result deployed;
    quint64 chainId = kChainId;
    if (m_options.attached()) {
        m_client = std::make_unique<eth::ChainClient>(m_options.attachRpc);
        m_client->setRequestTimeout(std::chrono::seconds(20));
        // Someone else's node may run under another chain id, so it is asked for its own, which
        // then goes to the transaction sender in place of kChainId.
        chainId = co_await m_client->chainId();
        deployed.game = m_options.game;
        deployed.coordinator = m_options.coordinator;
        deployed.source = co_await attachedDrawSource(deployed.coordinator);
        // Removing the user info keeps a name or password in the node's URL out of the log.
        logEvent("node", QStringLiteral("attached to %1, chain id %2; game at %3, coordinator at %4")
                             .arg(m_options.attachRpc.toString(QUrl::RemoveUserInfo))
                             .arg(chainId)
                             .arg(deployed.game, deployed.coordinator));
        // The oracle answers from anvil's first development account, which a node started
        // by someone else may have spent.
        co_await FundingWatcher::addBalance(m_client.get(), Deployer::deployerKey().address(),
                                            FundingWatcher::bnbToWei(kFundGrantBnb));
    } else {
        // The client needs the node's URL, and with fault injection the node's port is only chosen
        // in there.
        co_await startNode();
        m_client = std::make_unique<eth::ChainClient>(m_node->url());
        m_client->setRequestTimeout(std::chrono::seconds(20));
        Deployer deployer(m_client.get(), txTiming);
        // Only the mock lets the oracle pick who is drawn; every other devnet draws with
        // Chainlink's coordinator and real proofs.
        const bool chooses = m_options.rejectingWinner || !m_options.favourite.isEmpty();
        deployed = co_await deployer.deploy(m_options.rejectingWinner,
                                            chooses ? DrawSource::ChosenWord : DrawSource::Chainlink);
        const QString built = QString::fromLatin1(yemaro::build::gameContractAddress.data(),
                                                  qsizetype(yemaro::build::gameContractAddress.size()));
        // Only a note, because the devnet itself works at any address; it is the program built
        // alongside that would look in the wrong place.
        if (built != deployed.game)
            logEvent("deploy", QStringLiteral("note: this build's program looks for the game at %1, not %2")
                                   .arg(built, deployed.game));
    }
    m_transactions =
        std::make_unique<GameTransactions>(m_client.get(), gameContract(deployed.game), txTiming, chainId);

    for (const QString& address : m_options.fund) {
        const eth::Uint256 balance = co_await FundingWatcher::addBalance(
            m_client.get(), address, FundingWatcher::bnbToWei(kFundGrantBnb));
        logEvent("fund", QStringLiteral("%1 to %2 (balance %3)")
                             .arg(bnb(FundingWatcher::bnbToWei(kFundGrantBnb)), address, bnb(balance)));
    }

    for (const QString& address : m_options.credit) {
        const eth::Uint256 credited = co_await PlayerCredit::credit(m_client.get(), deployed.game, address, kCreditWei);
        logEvent("credit", QStringLiteral("%1 credited to %2 in the game (saldoPendiente %3), to withdraw with retirar")
                               .arg(bnb(kCreditWei), address, bnb(credited)));
    }

    // The rejecter's address is empty unless this run deployed one, and prepareBots then leaves
    // the bots as they are.
    if (m_options.bots)
        co_await prepareBots(deployed.rejecter);

    OracleResponder::Timing oracleTiming;
    oracleTiming.blocksToWait = m_options.oracleBlocks;
    oracleTiming.drawDelay = m_options.drawDelay;
    // Half a block time in milliseconds: 1 second between blocks gives 500 ms, 3 seconds give 1500
    // ms.
    oracleTiming.pollInterval = std::chrono::milliseconds(qint64(m_options.blockTime * 500));
    m_oracle = std::make_unique<OracleResponder>(m_transactions.get(), deployed.coordinator, deployed.source,
                                                 Deployer::deployerKey(), oracleTiming);
    // This must be the bot that prepareBots made refuse payments, which is the first of the crew.
    // Without bots there is nobody to pick.
    if (m_crew && m_options.rejectingWinner)
        m_oracle->setFavourite(m_crew->bots().first().address());
    // Set second, so an address named in the options wins over the refusing bot. Both choices come
    // before the oracle starts.
    if (!m_options.favourite.isEmpty())
        m_oracle->setFavourite(m_options.favourite);
    m_oracle->start();

    if (m_options.watchKeychain) {
        m_store = std::make_unique<platform::KeychainSecureStore>(m_options.keychainService);
        m_watcher = std::make_unique<FundingWatcher>(m_client.get(), m_store.get(),
                                                     FundingWatcher::bnbToWei(kKeychainGrantBnb),
                                                     FundingWatcher::Timing{m_options.pollInterval});
        m_watcher->start();
        logEvent("fund", QStringLiteral("watching \"publicAddress\" of the key chain service \"%1\"")
                             .arg(m_options.keychainService));
    }
    co_return deployed.game;
}

QCoro::Task<> DevnetRunner::startNode()
{
    DevnetNode::Options nodeOptions;
    nodeOptions.binary = m_options.anvil;
    nodeOptions.port = m_options.port;
    nodeOptions.hosts = DevnetNode::hostsOfTheDevnetBuild();
    nodeOptions.blockTime = m_options.blockTime;
    const bool faulty = m_options.faulty();
    if (faulty) {
        // The program's endpoints belong to the proxy; anvil moves to a port of its own.
        nodeOptions.hosts = QStringList{QStringLiteral("127.0.0.1")};
        nodeOptions.port = freeLoopbackPort();
    }
    m_node = std::make_unique<DevnetNode>(nodeOptions);
    // Connected before the start, so that an exit while anvil is still coming up is reported as
    // well.
    connect(m_node.get(), &DevnetNode::exitedUnexpectedly, this, &DevnetRunner::nodeLost);
    co_await m_node->start();
    if (faulty) {
        // The proxy forwards to the node's URL, so the node has to exist and answer first.
        co_await startFaultProxy();
        logEvent("node", QStringLiteral("anvil on %1, chain id 56, a block every %2 s; rpcfault on port %3 of "
                                        "127.0.0.1 to 127.0.0.8 in front of it")
                             .arg(m_node->url().authority())
                             .arg(m_options.blockTime)
                             .arg(m_options.port));
    } else {
        logEvent("node", QStringLiteral("anvil on port %1 of 127.0.0.1 to 127.0.0.8, chain id 56, a block every %2 s")
                             .arg(m_options.port)
                             .arg(m_options.blockTime));
    }

}

// A node set up by someone else answers with Chainlink's coordinator when it has one (it
// keeps a BlockhashStore), and otherwise with the mock.
QCoro::Task<DrawSource> DevnetRunner::attachedDrawSource(QString coordinator)
{
    try {
        // Only the success of the call counts; the address it returns is not used.
        co_await m_client->callFunction(coordinatorContract(coordinator), QStringLiteral("BLOCKHASH_STORE"), {});
        co_return DrawSource::Chainlink;
    } catch (const std::exception&) {
        co_return DrawSource::ChosenWord;
    }
}

// Port 0 lets the system choose. The probe closes on return, which frees the port for anvil;
// nothing holds it in between, and DevnetNode::start tests it again and throws if it is taken.
quint16 DevnetRunner::freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1 for anvil");
    return probe.serverPort();
}

QCoro::Task<> DevnetRunner::startFaultProxy()
{
    FaultProxy::Options options;
    options.upstream = m_node->url();
    options.hosts = DevnetNode::hostsOfTheDevnetBuild();
    options.port = m_options.port;
    options.faults = m_options.faults;
    options.faultsOn = m_options.faultsOn;
    options.seed = m_options.faultSeed;
    m_proxy = std::make_unique<FaultProxy>(options);
    // The topic column already says rpcfault, so the same word is cut from the front of the line,
    // along with the line break at its end. A line without the prefix passes whole.
    connect(m_proxy.get(), &FaultProxy::logged, this, [](const QString& line) {
        static const QString prefix = QStringLiteral("rpcfault ");
        logEvent("rpcfault", (line.startsWith(prefix) ? line.mid(prefix.size()) : line).trimmed());
    });
    // Losing the proxy is reported like losing the node, since the program can reach the chain
    // only through it.
    connect(m_proxy.get(), &FaultProxy::exitedUnexpectedly, this, &DevnetRunner::nodeLost);
    co_await m_proxy->start();
}

QCoro::Task<> DevnetRunner::prepareBots(QString rejecter)
{
    QList<GamePlayer> bots = BotCrew::standardBots();
    // The money has to be there before the crew starts, as the bots pay for entries and gas
    // themselves.
    for (const GamePlayer& bot : bots)
        co_await FundingWatcher::addBalance(m_client.get(), bot.address(), FundingWatcher::bnbToWei(kBotBalanceBnb));

    BotCrew::Timing timing;
    timing.entryInterval = m_options.botInterval;
    timing.scanInterval = m_options.scanInterval;
    m_crew = std::make_unique<BotCrew>(m_transactions.get(), bots, timing);
    if (!rejecter.isEmpty()) {
        // An EIP-7702 delegation to a contract whose receive reverts: the bot still sends
        // its own transactions, but every payment to it fails.
        const QString bot = bots.first().address();
        // The delegation code is the three bytes ef0100 and the 20-byte address, 23 in all; mid(2)
        // drops the address's own 0x.
        const QString code = QStringLiteral("0xef0100") + rejecter.mid(2);
        const QJsonArray params{bot, code};
        co_await m_client->request(QStringLiteral("anvil_setCode"), params);
        // The crew and, later in start, the oracle are both told about the same bot, the crew
        // before it begins to play.
        m_crew->setFavourite(bot);
        logEvent("bots", QStringLiteral("%1 (%2) refuses payments and will be drawn wherever it plays")
                             .arg(bots.first().label(), bot));
    }
    m_crew->start();
    logEvent("bots", QStringLiteral("%1 bots with %2 each, entering %3 ms apart")
                         .arg(bots.size())
                         .arg(bnb(FundingWatcher::bnbToWei(kBotBalanceBnb)))
                         .arg(m_options.botInterval.count()));
}

// Ends the users of the chain first, then their client, then the proxy and last the node behind
// it. Each pointer is tested because an attached run has no node or proxy, the watcher and the
// bots are optional, and start may have failed halfway.
void DevnetRunner::stop()
{
    if (m_watcher)
        m_watcher->stop();
    if (m_crew)
        m_crew->stop();
    if (m_oracle)
        m_oracle->stop();
    if (m_client)
        m_client->close();
    if (m_proxy)
        m_proxy->stop();
    if (m_node)
        m_node->stop();
}

} // namespace devnet
