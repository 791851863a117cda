/*
 * Reads the chain through several RPC nodes and, with the check enabled, settles block-bound reads
 * by two operators giving the same answer, or by the selected node when it alone answers. Each
 * read turns a node's reply into a byte key; agreed compares two keys and asks a third operator
 * when they differ, while everyAnswer hands over up to three keys to be combined. pinFinalized
 * yields the block the other reads are made at. Members, request counts and the single-node flag
 * are shared by the running coroutines, so code that touches them after a co_await first tests
 * that the quorum still exists.
 */
#include "chain/ReadQuorum.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcQuorum, "yemaro.quorum")

namespace yemaro {

namespace {

// A member's answer in the form two answers are compared in; nothing for an answer that
// gives itself away as a lie (it never agrees with anything).
using Key = std::optional<QByteArray>;

// Thrown by a coroutine that resumes after the quorum was destroyed, when its fields may no longer
// be touched.
eth::ChainError quorumGone()
{
    return eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
}

// Nodes may write the same hash in either letter case, so hashes pass through here before they are
// compared or put in a key.
QString lower(const QString &text)
{
    return text.toLower();
}

// "number:hash" of a block, asked by tag or by number; a block other than the one asked
// for by number is a lie.
QCoro::Task<Key> blockAt(eth::ChainClient &client, QString block)
{
    // Named, as every argument of a co_await below: g++ 12 may destroy a temporary of a
    // co_await expression twice.
    const QString method = QStringLiteral("eth_getBlockByNumber");
    // The false asks for transaction hashes instead of whole transactions, as only the block's
    // number and hash are used.
    const QJsonArray params{block, false};
    const QJsonValue reply = co_await client.request(method, params);
    const QJsonObject object = reply.toObject();
    const QString number = object.value(QStringLiteral("number")).toString();
    const QString hash = lower(object.value(QStringLiteral("hash")).toString());
    // "0x" and 64 digits make the 66 characters of a hash. A null reply ends here too, with empty
    // texts. Throwing counts as not having answered, so another node may be tried; the empty key
    // below counts as an answer that agrees with nothing.
    if (!number.startsWith(QLatin1String("0x")) || hash.size() != 66 || !hash.startsWith(QLatin1String("0x")))
        throw std::invalid_argument("not a block");
    const quint64 value = eth::fromQuantity64(number);
    // A tag such as "finalized" has no number to compare with, so this applies only to a block
    // asked by number.
    if (block.startsWith(QLatin1String("0x")) && value != eth::fromQuantity64(block))
        co_return Key();
    co_return Key((QString::number(value) + QLatin1Char(':') + hash).toUtf8());
}

// Takes blockAt's key apart again: "1200:0xab" gives number 1200 and hash "0xab". An empty key
// gives block 0 with an empty hash, so callers rule that out first.
PinnedBlock pinnedOf(const QByteArray &key)
{
    const QList<QByteArray> parts = key.split(':');
    return PinnedBlock{parts.value(0).toULongLong(), QString::fromLatin1(parts.value(1))};
}

// The undecoded output is the key: two nodes agree only byte for byte, and call decodes the bytes
// afterwards.
QCoro::Task<Key> rawCall(eth::ChainClient &client, eth::CallRequest request, QString block)
{
    const QByteArray output = co_await client.call(request, block);
    co_return Key(output);
}

QCoro::Task<Key> balanceAt(eth::ChainClient &client, QString address, QString block)
{
    const eth::Uint256 wei = co_await client.getBalance(address, block);
    // Written anew from the parsed number, so two nodes that spell the same quantity differently
    // still give equal keys.
    co_return Key(eth::toQuantity(wei).toUtf8());
}

QCoro::Task<Key> nonceAt(eth::ChainClient &client, QString address, QString block)
{
    const eth::Uint256 count = co_await client.getTransactionCount(address, block);
    co_return Key(eth::toQuantity(count).toUtf8());
}

QCoro::Task<Key> gasPriceOf(eth::ChainClient &client)
{
    const eth::Uint256 price = co_await client.gasPrice();
    co_return Key(eth::toQuantity(price).toUtf8());
}

// Absence is an answer two nodes can agree on. It cannot be taken for a receipt's key, which is
// JSON and starts with a brace.
const QByteArray notThere = QByteArrayLiteral("absent");

// What of a receipt two honest nodes give alike, as compact JSON that reads back as a
// receipt.
QByteArray canonicalReceipt(const eth::TransactionReceipt &receipt)
{
    QJsonArray logs;
    for (const eth::EventLog &log : receipt.logs) {
        QJsonArray topics;
        for (const QByteArray &topic : log.topics)
            topics.append(eth::toHex(topic));
        QJsonObject object{{"address", log.address}, {"topics", topics}, {"data", eth::toHex(log.data)}};
        if (log.logIndex)
            object.insert(QStringLiteral("logIndex"), eth::toQuantity(*log.logIndex));
        logs.append(object);
    }
    // Only the fields written here take part in the comparison; anything else a node adds is left
    // out. QJsonObject keeps its keys sorted, so equal content gives equal bytes whatever order
    // the fields came in.
    QJsonObject object{{"transactionHash", lower(receipt.transactionHash)},
                       {"blockNumber", eth::toQuantity(receipt.blockNumber.value_or(0))},
                       {"blockHash", lower(receipt.blockHash)},
                       {"from", receipt.from},
                       {"to", receipt.to},
                       {"contractAddress", receipt.contractAddress},
                       {"gasUsed", eth::toQuantity(receipt.gasUsed)},
                       {"logs", logs}};
    if (receipt.status)
        object.insert(QStringLiteral("status"), eth::toQuantity(quint64(*receipt.status)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The receipt as of the pinned block: "not there" when it is not mined by then. A receipt
// of another transaction, or in another block at the pinned height, is a lie.
QCoro::Task<Key> receiptAt(eth::ChainClient &client, QString transactionHash, PinnedBlock block)
{
    const std::optional<eth::TransactionReceipt> receipt = co_await client.getTransactionReceipt(transactionHash);
    if (!receipt)
        co_return Key(notThere);
    if (lower(receipt->transactionHash) != lower(transactionHash))
        co_return Key();
    // With block 100 pinned, a receipt in block 101 counts as not there. A node that is ahead then
    // agrees with one that has not seen block 101 yet.
    if (!receipt->blockNumber || *receipt->blockNumber > block.number)
        co_return Key(notThere);
    // The pinned hash can only be held against a receipt at the same height. For an earlier block
    // the receipt's own blockHash is part of the key, so two nodes still have to name the same
    // one.
    if (*receipt->blockNumber == block.number && lower(receipt->blockHash) != lower(block.hash))
        co_return Key();
    co_return Key(canonicalReceipt(*receipt));
}

// Two empty keys do not agree, since each stands for an answer already found false.
bool agree(const Key &a, const Key &b)
{
    return a && b && *a == *b;
}

} // namespace

// Nodes are asked by height alone; the pinned hash stays here and serves receiptAt's comparison.
QString PinnedBlock::parameter() const
{
    return eth::toQuantity(number);
}

NodesDisagree::NodesDisagree()
    : NodesDisagree(QCoreApplication::translate("ReadQuorum", "Los nodos no coinciden en lo que dice la blockchain; no se "
                                                              "cambió nada. Se volverá a leer en un momento."))
{
}

NodesDisagree::NodesDisagree(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// A handler for NodesDisagree catches this one as well, so code that treats the two differently
// must catch this one first.
NodesOverBudget::NodesOverBudget()
    : NodesDisagree(
          QCoreApplication::translate("ReadQuorum", "Demasiadas consultas a los nodos; se volverá a leer en un momento."))
{
}

// One endpoint and the client made for it on first use. Members are held by shared pointer, so one
// dropped from the list lives on while a running read still holds it.
struct ReadQuorum::Member
{
    rpc::RpcEndpoint endpoint;
    // Endpoints with the same operator name count as one voice: claimNext does not take a second
    // one while the first is claimed.
    QString operatorName;
    std::unique_ptr<eth::ChainClient> client;
    // Told another chain than the build's: nothing it says counts.
    bool leftOut = false;
    // The client's one question for its chain id, answered or on its way: every read that
    // needs the answer meanwhile waits for this one. Gone when it failed, to be asked again.
    std::shared_ptr<QCoro::Task<quint64>> chainIdAsked;

    ~Member()
    {
        // A member may go while one of its client's replies is being handled.
        if (client) {
            client->close();
            // release gives up ownership first, so the unique_ptr does not delete the client a
            // second time.
            client.release()->deleteLater();
        }
    }
};

// An empty key still makes an answer: the operator was heard, and it agrees with nobody.
struct ReadQuorum::Answer
{
    std::shared_ptr<Member> member;
    Key key;
};

// The progress of one read, shared by the askings that run side by side, so that what one of them
// claims is not claimed by another.
struct ReadQuorum::Consultation
{
    // A copy taken when the read starts; a later setEndpoints does not change whom this read may
    // turn to.
    Members order;
    // Members already taken, or passed over for their budget; neither is considered again in this
    // read.
    Members tried;
    // The operators heard, and those being asked.
    QStringList claimed;
    // A member was passed over for its budget.
    bool passedOver = false;
};

ReadQuorum::ReadQuorum(ClientFactory clientFactory, QObject *parent)
    : QObject(parent), m_clientFactory(std::move(clientFactory))
{
}

ReadQuorum::~ReadQuorum() = default;

// Members whose URL stays in the list are carried over as the same objects, with their client,
// their chain id and their leftOut mark, so a refresh of the list does not ask for chain ids
// again.
void ReadQuorum::setEndpoints(const QList<rpc::RpcEndpoint> &list, const std::optional<rpc::RpcEndpoint> &selected)
{
    Members members;
    for (const rpc::RpcEndpoint &endpoint : list) {
        const auto kept = std::find_if(m_members.cbegin(), m_members.cend(),
                                       [&](const std::shared_ptr<Member> &m) { return m->endpoint.url == endpoint.url; });
        const auto listed = std::find_if(members.cbegin(), members.cend(),
                                         [&](const std::shared_ptr<Member> &m) { return m->endpoint.url == endpoint.url; });
        // A URL listed twice gives one member, at its first place in the list.
        if (listed != members.cend())
            continue;
        if (kept != m_members.cend()) {
            members.append(*kept);
        } else {
            auto member = std::make_shared<Member>();
            member->endpoint = endpoint;
            member->operatorName = rpc::operatorOf(endpoint);
            members.append(member);
        }
    }
    // A selected endpoint the list no longer holds is still the one in use.
    if (selected && std::none_of(members.cbegin(), members.cend(),
                                 [&](const std::shared_ptr<Member> &m) { return m->endpoint.url == selected->url; })) {
        auto member = std::make_shared<Member>();
        member->endpoint = *selected;
        member->operatorName = rpc::operatorOf(*selected);
        members.prepend(member);
    }
    // A running read may still hold a removed member and so put off its destructor, which is why
    // the client is closed here.
    for (const auto &old : std::as_const(m_members)) {
        if (!members.contains(old) && old->client)
            old->client->close();
    }
    m_members = members;
    m_selectedUrl = selected ? selected->url : QString();
}

void ReadQuorum::setCheckEnabled(bool enabled)
{
    m_checkEnabled = enabled;
    // Without the check the flag is set before any read is made; with it, the flag starts cleared
    // and the next read that succeeds settles it.
    setSingleNodeWord(!enabled);
}

void ReadQuorum::setSingleNodeWord(bool single)
{
    if (single == m_singleNodeWord)
        return;
    // Changed before the signal goes out, so a slot that reads the flag sees the new value.
    m_singleNodeWord = single;
    Q_EMIT singleNodeWordChanged();
}

// The selected endpoint comes first, whatever its place in the list, and the others follow in list
// order. With the check disabled the others are left out, so the result is empty when nothing is
// selected.
ReadQuorum::Members ReadQuorum::consultationOrder() const
{
    Members order;
    for (const auto &member : m_members) {
        if (member->endpoint.url == m_selectedUrl)
            order.prepend(member);
        else if (m_checkEnabled)
            order.append(member);
    }
    return order;
}

bool ReadQuorum::isSelected(const Member &member) const
{
    return !m_selectedUrl.isEmpty() && member.endpoint.url == m_selectedUrl;
}

void ReadQuorum::setRequestBudget(int requests, std::chrono::milliseconds window)
{
    m_requestBudget = requests;
    m_budgetWindow = window;
    // Windows that are already counting take the new length here; those created later take it from
    // m_budgetWindow in record.
    for (RequestWindow &counted : m_windows)
        counted.setLength(window);
}

int ReadQuorum::requestsInWindow(const QString &url) const
{
    const auto counted = m_windows.constFind(url);
    return counted == m_windows.cend() ? 0 : counted->countAt(m_clock());
}

// A read costs one request, and one more while the chain id has not been asked. A failed chain id
// question is cleared, so the next read counts two again.
int ReadQuorum::requestsToAsk(const Member &member)
{
    return member.chainIdAsked ? 1 : 2;
}

// An endpoint without a window has had no requests, so only the budget matters: with a budget of
// 1, a new member's two requests do not fit.
bool ReadQuorum::hasRoom(const Member &member, int requests) const
{
    const auto counted = m_windows.constFind(member.endpoint.url);
    if (counted == m_windows.cend())
        return requests <= m_requestBudget;
    return counted->hasRoom(m_clock(), requests, m_requestBudget);
}

// Called before the request goes out, so that other reads already see it when they look for room.
// The counts are kept by URL and not in the member, so an endpoint removed and added again keeps
// its count.
void ReadQuorum::record(const Member &member, int requests)
{
    auto counted = m_windows.find(member.endpoint.url);
    if (counted == m_windows.end())
        counted = m_windows.insert(member.endpoint.url, RequestWindow(m_budgetWindow));
    counted->record(m_clock(), requests);
}

// Takes the first member in order that is neither left out nor tried and whose operator is
// unclaimed, or returns null. It has no co_await, so a claim is complete before another coroutine
// on the same thread can look.
std::shared_ptr<ReadQuorum::Member> ReadQuorum::claimNext(Consultation &consultation)
{
    for (const std::shared_ptr<Member> &member : std::as_const(consultation.order)) {
        if (member->leftOut || consultation.tried.contains(member) || consultation.claimed.contains(member->operatorName))
            continue;
        // Marked before the budget is looked at, so a member without room is not considered again
        // in this read. Its operator stays unclaimed, and another endpoint of the same operator
        // may still be taken.
        consultation.tried.append(member);
        if (!hasRoom(*member, requestsToAsk(*member))) {
            consultation.passedOver = true;
            qCDebug(lcQuorum) << eth::urlForLog(QUrl(member->endpoint.url)) << "had its share of requests and is passed over";
            continue;
        }
        consultation.claimed.append(member->operatorName);
        return member;
    }
    return nullptr;
}

// A single member passed over for its budget makes this a budget refusal, even when answers were
// heard and differed.
void ReadQuorum::refuse(const Consultation &consultation)
{
    if (consultation.passedOver)
        throw NodesOverBudget();
    throw NodesDisagree();
}

// Returns false in two cases that last differently: another chain leaves the member out for as
// long as it lives, while a failed question is forgotten and may be asked again by a later read.
QCoro::Task<bool> ReadQuorum::servesBuildChain(std::shared_ptr<Member> member)
{
    QPointer self(this);
    if (member->leftOut)
        co_return false;
    if (!member->client)
        member->client = m_clientFactory(QUrl(member->endpoint.url));
    if (!member->chainIdAsked) {
        record(*member, 1);
        member->chainIdAsked = std::make_shared<QCoro::Task<quint64>>(member->client->knownChainId());
    }
    // This copy keeps the task alive while it is awaited, even if another waiter clears the
    // member's pointer after a failure.
    const std::shared_ptr<QCoro::Task<quint64>> asked = member->chainIdAsked;
    try {
        const quint64 chainId = co_await *asked;
        if (!self)
            throw quorumGone();
        if (chainId != quint64(build::chainId)) {
            member->leftOut = true;
            qCDebug(lcQuorum) << eth::urlForLog(member->client->url()) << "serves chain" << chainId << "and is left out";
            co_return false;
        }
        co_return true;
    } catch (const std::exception &error) {
        if (!self)
            throw quorumGone();
        // Several reads may have waited for the same failed question. The first to resume clears
        // it; by the time a later one resumes, a new question may be on its way and has to stay.
        if (member->chainIdAsked == asked)
            member->chainIdAsked.reset();
        qCDebug(lcQuorum) << "no chain id from" << eth::urlForLog(member->client->url()) << ":" << error.what();
    }
    co_return false;
}

// Gets one answer, beginning with the given member and going on to the next one that can be
// claimed when it fails. A null member gives no answer at once. An answer with an empty key is
// returned and not replaced, so its operator stays claimed.
QCoro::Task<std::optional<ReadQuorum::Answer>> ReadQuorum::answerFrom(std::shared_ptr<Consultation> consultation,
                                                                     std::shared_ptr<Member> member, Read read)
{
    QPointer self(this);
    while (member) {
        const bool serves = co_await servesBuildChain(member);
        if (!self)
            throw quorumGone();
        if (serves && !hasRoom(*member, 1)) {
            // Other reads took the last of its room while its chain id was asked.
            consultation->passedOver = true;
        } else if (serves) {
            record(*member, 1);
            try {
                Key key = co_await read(*member->client);
                if (!self)
                    throw quorumGone();
                Answer answer;
                answer.member = member;
                answer.key = std::move(key);
                co_return answer;
            } catch (const std::exception &error) {
                // The failure may come from the quorum's own end, and claimNext below needs the
                // quorum, so this test comes before anything else.
                if (!self)
                    throw quorumGone();
                qCDebug(lcQuorum) << "no answer from" << eth::urlForLog(member->client->url()) << ":" << error.what();
            }
        }
        // Another endpoint of the same operator may still answer for it.
        consultation->claimed.removeOne(member->operatorName);
        // The failed member stays in tried, so each round moves forward and the loop ends once
        // claimNext returns null.
        member = claimNext(*consultation);
    }
    co_return std::nullopt;
}

// One more voice, from an operator not heard yet, since those heard stay claimed; no answer when
// nobody is left.
QCoro::Task<std::optional<ReadQuorum::Answer>> ReadQuorum::nextAnswer(std::shared_ptr<Consultation> consultation, Read read)
{
    QPointer self(this);
    const std::shared_ptr<Member> member = claimNext(*consultation);
    const std::optional<Answer> answer = co_await answerFrom(consultation, member, read);
    if (!self)
        throw quorumGone();
    co_return answer;
}

// Asks up to count operators side by side. The result is shorter when there are fewer operators or
// when an asking runs out of members to try.
QCoro::Task<QList<ReadQuorum::Answer>> ReadQuorum::firstAnswers(std::shared_ptr<Consultation> consultation, Read read,
                                                                int count)
{
    QPointer self(this);
    // Claimed before any is asked: a read the budget leaves without a second operator asks
    // nobody.
    Members claimed;
    while (claimed.size() < count) {
        const std::shared_ptr<Member> member = claimNext(*consultation);
        if (!member)
            break;
        claimed.append(member);
    }
    // A single claimed member is still asked when nobody was passed over, because the selected
    // node's word may then stand alone.
    if (claimed.size() < 2 && consultation->passedOver)
        co_return QList<Answer>();
    // Each asking starts at once; a node's round trip is then the read's, not twice it.
    std::vector<QCoro::Task<std::optional<Answer>>> asking;
    for (const std::shared_ptr<Member> &member : std::as_const(claimed))
        asking.push_back(answerFrom(consultation, member, read));
    QList<Answer> answers;
    // All askings are under way, so awaiting them in turn takes no longer than the slowest. It
    // also keeps the answers in claim order: one from the selected node, if there is one, comes
    // first.
    for (QCoro::Task<std::optional<Answer>> &ask : asking) {
        const std::optional<Answer> answer = co_await ask;
        if (!self)
            throw quorumGone();
        if (answer)
            answers.append(*answer);
    }
    co_return answers;
}

// Asks the selected endpoint and turns to no other. No selection, a chain id that is wrong or not
// given, and an answer found false all end in NodesDisagree; a lack of room ends in
// NodesOverBudget.
QCoro::Task<QByteArray> ReadQuorum::selectedAlone(Read read)
{
    QPointer self(this);
    const Members order = consultationOrder();
    if (order.isEmpty() || !isSelected(*order.first()))
        throw NodesDisagree();
    const std::shared_ptr<Member> member = order.first();
    if (!hasRoom(*member, requestsToAsk(*member)))
        throw NodesOverBudget();
    const bool serves = co_await servesBuildChain(member);
    if (!self)
        throw quorumGone();
    if (!serves)
        throw NodesDisagree();
    // Other reads may have used up the room seen above while the chain id was awaited.
    if (!hasRoom(*member, 1))
        throw NodesOverBudget();
    record(*member, 1);
    // The node's own failure is the reader's to classify, as with one client.
    const Key key = co_await read(*member->client);
    if (!self)
        throw quorumGone();
    if (!key)
        throw NodesDisagree();
    setSingleNodeWord(true);
    co_return *key;
}

QCoro::Task<QByteArray> ReadQuorum::agreed(Read read)
{
    QPointer self(this);
    if (!m_checkEnabled) {
        const QByteArray alone = co_await selectedAlone(read);
        co_return alone;
    }
    auto consultation = std::make_shared<Consultation>();
    consultation->order = consultationOrder();
    QList<Answer> answers = co_await firstAnswers(consultation, read, 2);
    if (!self)
        throw quorumGone();
    if (answers.size() == 2 && agree(answers.at(0).key, answers.at(1).key)) {
        setSingleNodeWord(false);
        co_return *answers.at(0).key;
    }
    // The third answer decides by matching either of the first two: after keys A and B, a third B
    // returns B, while a third C is refused.
    if (answers.size() == 2) {
        const std::optional<Answer> third = co_await nextAnswer(consultation, read);
        if (!self)
            throw quorumGone();
        if (third && (agree(answers.at(0).key, third->key) || agree(answers.at(1).key, third->key))) {
            setSingleNodeWord(false);
            co_return *third->key;
        }
    }
    // No other operator answered at all, and none was left unasked for its budget: the
    // selected node's word, said as such.
    if (answers.size() == 1 && answers.first().key && isSelected(*answers.first().member) && !consultation->passedOver) {
        // A lone answer from an endpoint other than the selected one does not get here and is
        // refused below.
        setSingleNodeWord(true);
        co_return *answers.first().key;
    }
    qCDebug(lcQuorum) << answers.size() << "answers and no two agree";
    // Throws on both of its paths, so the coroutine does not reach its end without a value.
    refuse(*consultation);
}

// Asks for no agreement, because honest nodes may differ on a pending count or a gas price. The
// caller gets at least one key, or an exception, and combines the keys itself.
QCoro::Task<QList<QByteArray>> ReadQuorum::everyAnswer(Read read)
{
    QPointer self(this);
    if (!m_checkEnabled) {
        const QByteArray alone = co_await selectedAlone(read);
        co_return QList<QByteArray>() << alone;
    }
    auto consultation = std::make_shared<Consultation>();
    consultation->order = consultationOrder();
    const QList<Answer> heard = co_await firstAnswers(consultation, read, 3);
    if (!self)
        throw quorumGone();
    QList<QByteArray> answers;
    for (const Answer &answer : heard) {
        if (answer.key)
            answers.append(*answer.key);
    }
    if (answers.isEmpty())
        refuse(*consultation);
    // Only usable answers count: two nodes heard, one of them with an empty key, still make this a
    // single node's word.
    setSingleNodeWord(answers.size() == 1);
    co_return answers;
}

// A follow-up question to a member that has already answered, so its client exists and its chain
// is known. It turns to no other endpoint, and no room, an error and an answer found false all
// give empty bytes.
QCoro::Task<QByteArray> ReadQuorum::askOne(std::shared_ptr<Consultation> consultation, std::shared_ptr<Member> member,
                                           Read read)
{
    QPointer self(this);
    if (!hasRoom(*member, 1)) {
        consultation->passedOver = true;
        co_return QByteArray();
    }
    record(*member, 1);
    try {
        const Key key = co_await read(*member->client);
        if (!self)
            throw quorumGone();
        co_return key.value_or(QByteArray());
    } catch (const std::exception &error) {
        if (!self)
            throw quorumGone();
        qCDebug(lcQuorum) << "no answer from" << eth::urlForLog(member->client->url()) << ":" << error.what();
    }
    co_return QByteArray();
}

// Gives the member's whole "number:hash" key at the given height, or empty bytes. The answer's key
// must not be empty, as it is read without a test; pinFinalized sees to that for both answers.
QCoro::Task<QByteArray> ReadQuorum::hashAt(std::shared_ptr<Consultation> consultation, Answer answer, Read atNumber,
                                           quint64 number)
{
    QPointer self(this);
    if (pinnedOf(*answer.key).number == number)
        co_return *answer.key;
    const QByteArray hash = co_await askOne(consultation, answer.member, atNumber);
    if (!self)
        throw quorumGone();
    co_return hash;
}

QCoro::Task<PinnedBlock> ReadQuorum::pinFinalized()
{
    QPointer self(this);
    const Read finalized = [](eth::ChainClient &client) { return blockAt(client, QStringLiteral("finalized")); };
    if (!m_checkEnabled) {
        const QByteArray alone = co_await selectedAlone(finalized);
        co_return pinnedOf(alone);
    }

    auto consultation = std::make_shared<Consultation>();
    consultation->order = consultationOrder();
    const QList<Answer> answers = co_await firstAnswers(consultation, finalized, 2);
    if (!self)
        throw quorumGone();
    if (answers.isEmpty() || !answers.first().key)
        refuse(*consultation);
    const Answer &first = answers.first();
    if (answers.size() == 1) {
        // As in agreed, one voice is enough only if it is the selected node's and no member was
        // passed over for its budget.
        if (!isSelected(*first.member) || consultation->passedOver)
            refuse(*consultation);
        setSingleNodeWord(true);
        co_return pinnedOf(*first.key);
    }
    const Answer &second = answers.at(1);
    if (!second.key)
        throw NodesDisagree();

    // The lower of the two is final for both; each must name the same block there.
    const quint64 number = std::min(pinnedOf(*first.key).number, pinnedOf(*second.key).number);
    // With finalized blocks 1200 and 1195 the number is 1195. The second node has already named
    // that block, so only the first is asked again.
    const Read atNumber = [number](eth::ChainClient &client) { return blockAt(client, eth::toQuantity(number)); };
    // Both follow-ups are started before either is awaited, so that they run side by side.
    QCoro::Task<QByteArray> firstAsk = hashAt(consultation, first, atNumber, number);
    QCoro::Task<QByteArray> secondAsk = hashAt(consultation, second, atNumber, number);
    const QByteArray firstHash = co_await firstAsk;
    if (!self)
        throw quorumGone();
    const QByteArray secondHash = co_await secondAsk;
    if (!self)
        throw quorumGone();
    // Two failed follow-ups give empty bytes that would compare equal; the first test keeps them
    // from passing as agreement.
    if (!firstHash.isEmpty() && firstHash == secondHash) {
        setSingleNodeWord(false);
        co_return pinnedOf(firstHash);
    }
    // Asked for the common height and not for its own finalized block, which could be at another
    // number and then match neither key.
    const std::optional<Answer> third = co_await nextAnswer(consultation, atNumber);
    if (!self)
        throw quorumGone();
    if (third && third->key && !third->key->isEmpty() && (*third->key == firstHash || *third->key == secondHash)) {
        setSingleNodeWord(false);
        co_return pinnedOf(*third->key);
    }
    qCDebug(lcQuorum) << "the nodes name different blocks at" << number;
    refuse(*consultation);
}

QCoro::Task<QList<eth::AbiValue>> ReadQuorum::call(eth::ContractHandle contract, QString function,
                                                   QList<eth::AbiValue> arguments, PinnedBlock block)
{
    eth::CallRequest request;
    request.to = contract.address();
    // Encoded once, so that each node asked gets the same bytes.
    request.data = contract.encodeCall(function, arguments);
    const QString at = block.parameter();
    const Read read = [request, at](eth::ChainClient &client) { return rawCall(client, request, at); };
    const QByteArray output = co_await agreed(read);
    // Decoded after the answer is settled, so output that does not decode fails for the caller and
    // no other node is asked in its place.
    co_return contract.decodeOutputs(function, output);
}

QCoro::Task<eth::Uint256> ReadQuorum::balance(QString address, PinnedBlock block)
{
    const QString at = block.parameter();
    const Read read = [address, at](eth::ChainClient &client) { return balanceAt(client, address, at); };
    const QByteArray wei = co_await agreed(read);
    co_return eth::fromQuantity(QString::fromLatin1(wei));
}

QCoro::Task<eth::Uint256> ReadQuorum::nonce(QString address, PinnedBlock block)
{
    const QString at = block.parameter();
    const Read read = [address, at](eth::ChainClient &client) { return nonceAt(client, address, at); };
    const QByteArray count = co_await agreed(read);
    co_return eth::fromQuantity(QString::fromLatin1(count));
}

QCoro::Task<std::optional<eth::TransactionReceipt>> ReadQuorum::receipt(QString transactionHash, PinnedBlock block)
{
    const Read read = [transactionHash, block](eth::ChainClient &client) {
        return receiptAt(client, transactionHash, block);
    };
    const QByteArray found = co_await agreed(read);
    // Not there is itself an accepted answer; nodes that do not agree throw instead, so nullopt
    // does not stand for a failed read.
    if (found == notThere)
        co_return std::nullopt;
    // Read back from canonicalReceipt's text, so the receipt carries only the fields written
    // there.
    co_return eth::TransactionReceipt::fromJson(QJsonDocument::fromJson(found).object());
}

QCoro::Task<eth::Uint256> ReadQuorum::pendingNonce(QString address)
{
    const Read read = [address](eth::ChainClient &client) { return nonceAt(client, address, QStringLiteral("pending")); };
    const QList<QByteArray> counts = co_await everyAnswer(read);
    // A node that has not heard of a pending transaction gives a lower count, and signing with it
    // would reuse that transaction's nonce. Counts of 7, 8 and 7 give 8.
    eth::Uint256 highest = 0;
    for (const QByteArray &count : counts)
        highest = std::max(highest, eth::fromQuantity(QString::fromLatin1(count)));
    co_return highest;
}

QCoro::Task<eth::Uint256> ReadQuorum::gasPrice(eth::Uint256 ceiling)
{
    const Read read = [](eth::ChainClient &client) { return gasPriceOf(client); };
    const QList<QByteArray> answers = co_await everyAnswer(read);
    std::vector<eth::Uint256> prices;
    for (const QByteArray &answer : answers)
        prices.push_back(eth::fromQuantity(QString::fromLatin1(answer)));
    // The index (size - 1) / 2 is 0 for one or two prices and 1 for three, so 3, 5 and 90 give 5.
    // everyAnswer returns at least one key, so there is a price to pick.
    std::sort(prices.begin(), prices.end());
    // Of two, the lower: one node alone cannot raise what is signed.
    const eth::Uint256 median = prices.at((prices.size() - 1) / 2);
    // A median above the ceiling is lowered to it and not refused, so the result does not exceed
    // the caller's ceiling.
    co_return std::min(median, ceiling);
}

// Offers the signed bytes to up to three operators, one after another, and goes on after the first
// success so that more nodes hold a copy. Only if none took them does it ask whether one knows the
// transaction anyway.
QCoro::Task<QString> ReadQuorum::send(QByteArray signedTransaction)
{
    QPointer self(this);
    // A transaction's hash is the Keccak-256 of its signed bytes, so it is known before sending
    // and does not rest on a node's reply.
    const QString hash = eth::toHex(eth::keccak256(signedTransaction));
    const Members order = consultationOrder();
    QStringList operators;
    Members reached;
    std::exception_ptr refusal;
    bool taken = false;
    for (const std::shared_ptr<Member> &member : order) {
        if (reached.size() == 3 || operators.contains(member->operatorName))
            continue;
        // The player's transaction goes to the endpoint in use whatever its count; the
        // others are only more copies of it, sent while they have room.
        if (!isSelected(*member) && !hasRoom(*member, requestsToAsk(*member)))
            continue;
        const bool serves = co_await servesBuildChain(member);
        if (!self)
            throw quorumGone();
        if (!serves)
            continue;
        // Noted only once the endpoint has shown the build's chain: one that fails before this
        // uses up neither its operator nor one of the three places. An endpoint that refuses the
        // transaction does.
        operators.append(member->operatorName);
        reached.append(member);
        record(*member, 1);
        try {
            co_await member->client->sendRawTransaction(signedTransaction);
            if (!self)
                throw quorumGone();
            taken = true;
        } catch (const std::exception &error) {
            if (!self)
                throw quorumGone();
            qCDebug(lcQuorum) << eth::urlForLog(member->client->url()) << "refused the transaction:" << error.what();
            // The selected endpoint's refusal is the one the player is told.
            if (!refusal || isSelected(*member))
                refusal = std::current_exception();
        }
    }
    // Nothing was sent in this case, so there is no refusal to pass on.
    if (reached.isEmpty())
        throw NodesDisagree();
    // One acceptance outweighs the refusals; a node that already got the transaction from a peer
    // may refuse it as known.
    if (taken)
        co_return hash;
    // Asked whatever the budget: a transaction told as not sent when a node has it would be
    // paid twice.
    for (const std::shared_ptr<Member> &member : std::as_const(reached)) {
        record(*member, 1);
        const bool known = co_await member->client->nodeKnowsTransaction(hash);
        if (!self)
            throw quorumGone();
        if (known)
            co_return hash;
    }
    // A refusal is set by now: at least one endpoint was reached and none took the transaction, so
    // a send threw and its exception was kept.
    std::rethrow_exception(refusal);
}

} // namespace yemaro
