#pragma once

#include "AppExport.h"
#include "chain/RequestWindow.h"
#include "chain/RpcEndpoints.h"
#include "eth/AbiValue.h"
#include "eth/Amount.h"
#include "eth/ContractHandle.h"
#include "eth/TransactionReceipt.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace eth {
class ChainClient;
}

namespace yemaro {

// A finalized block that every read of one question is made at, so that two nodes answer
// about the same state.
struct PinnedBlock
{
    quint64 number = 0;
    QString hash;
    // The block parameter of a read: the number in hex, never a tag.
    QString parameter() const;
    friend bool operator==(const PinnedBlock &, const PinnedBlock &) = default;
};

// The nodes asked did not agree, or too few of them answered; nothing read may be kept.
// Its text is the player's message.
class APP_EXPORT NodesDisagree : public std::runtime_error
{
public:
    NodesDisagree();

protected:
    explicit NodesDisagree(const QString &message);
};

// The endpoints that could settle the read have had their share of requests for now: it was
// not made, and can be once the window has moved on. Its text is the player's message.
class APP_EXPORT NodesOverBudget : public NodesDisagree
{
public:
    NodesOverBudget();
};

// What the program keeps or shows as final is one node's word only when no other operator
// can be asked: each read goes to the selected endpoint and one endpoint of another
// operator, and when they differ to a third of a third operator, and two must agree. Reads
// that only bound a signature (the pending nonce, the gas price) take the most careful of
// the answers instead. An endpoint that does not serve the build's chain is left out. The
// first two endpoints are asked at once, the third only when they differ or one fails; an
// endpoint that had its budget of requests in the last window is passed over.
class APP_EXPORT ReadQuorum : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool singleNodeWord READ singleNodeWord NOTIFY singleNodeWordChanged)

public:
    using ClientFactory = std::function<std::unique_ptr<eth::ChainClient>(const QUrl &)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ReadQuorum(ClientFactory clientFactory, QObject *parent = nullptr);
    // Closes every client: reads in flight fail at once.
    ~ReadQuorum() override;

    // The endpoints to consult and the one in use, which is asked first. Clients of
    // endpoints still listed are kept (their chain id is asked once per client).
    void setEndpoints(const QList<rpc::RpcEndpoint> &list, const std::optional<rpc::RpcEndpoint> &selected);
    // Off: every read is the selected endpoint's word alone.
    void setCheckEnabled(bool enabled);
    bool checkEnabled() const { return m_checkEnabled; }
    // True when the check is off or the last read found no endpoint of another operator.
    bool singleNodeWord() const { return m_singleNodeWord; }

    // The clock the budget's window slides by.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Out of the box rpc::requestBudget in any rpc::requestBudgetWindow.
    void setRequestBudget(int requests, std::chrono::milliseconds window);
    // The requests made to the endpoint in the window that ends now.
    int requestsInWindow(const QString &url) const;

    QCoro::Task<PinnedBlock> pinFinalized();
    // The decoded outputs, agreed when the raw result bytes are equal.
    QCoro::Task<QList<eth::AbiValue>> call(eth::ContractHandle contract, QString function,
                                           QList<eth::AbiValue> arguments, PinnedBlock block);
    QCoro::Task<eth::Uint256> balance(QString address, PinnedBlock block);
    QCoro::Task<eth::Uint256> nonce(QString address, PinnedBlock block);
    // The receipt when the nodes agree it is mined at or below the block (same block,
    // status and logs); nothing when they agree it is not there at that block.
    QCoro::Task<std::optional<eth::TransactionReceipt>> receipt(QString transactionHash, PinnedBlock block);

    // The highest pending nonce the nodes answer: signing below it would replace nothing.
    QCoro::Task<eth::Uint256> pendingNonce(QString address);
    // The median of the nodes' gas prices, never above the ceiling.
    QCoro::Task<eth::Uint256> gasPrice(eth::Uint256 ceiling);
    // The transaction hash; throws the selected endpoint's refusal only when every node
    // asked refused it and none of them knows the transaction.
    QCoro::Task<QString> send(QByteArray signedTransaction);

Q_SIGNALS:
    void singleNodeWordChanged();

private:
    struct Member;
    using Members = QList<std::shared_ptr<Member>>;
    struct Answer;
    struct Consultation;
    // A member's answer in the form answers are compared in; nothing for one that gives
    // itself away as a lie.
    using Read = std::function<QCoro::Task<std::optional<QByteArray>>(eth::ChainClient &)>;

    // The members in the order they are asked: the selected endpoint first, the others
    // only while the check is on.
    Members consultationOrder() const;
    bool isSelected(const Member &member) const;
    // The requests one more question to the member makes: its chain id's first, until asked.
    static int requestsToAsk(const Member &member);
    bool hasRoom(const Member &member, int requests) const;
    void record(const Member &member, int requests);
    // The next member in order not yet tried, of an operator neither heard nor being asked,
    // with room in its budget for the question; nothing when none is left.
    std::shared_ptr<Member> claimNext(Consultation &consultation);
    // Whether the member serves the build's chain; one that does not is left out for good.
    QCoro::Task<bool> servesBuildChain(std::shared_ptr<Member> member);
    // The claimed member's answer or, when it fails, the next claimed member's that answers.
    QCoro::Task<std::optional<Answer>> answerFrom(std::shared_ptr<Consultation> consultation,
                                                  std::shared_ptr<Member> member, Read read);
    // The next member of an operator not yet heard that answers, with its answer.
    QCoro::Task<std::optional<Answer>> nextAnswer(std::shared_ptr<Consultation> consultation, Read read);
    // The answers of up to `count` members of different operators, asked at once; none when
    // the budget leaves fewer than two to ask.
    QCoro::Task<QList<Answer>> firstAnswers(std::shared_ptr<Consultation> consultation, Read read, int count);
    // The selected member's answer, its failure thrown as it comes.
    QCoro::Task<QByteArray> selectedAlone(Read read);
    // One member's answer, empty when it fails, lies or has no room left.
    QCoro::Task<QByteArray> askOne(std::shared_ptr<Consultation> consultation, std::shared_ptr<Member> member,
                                   Read read);
    // The block hash an answer gives at `number`, asked again by number when it named another.
    QCoro::Task<QByteArray> hashAt(std::shared_ptr<Consultation> consultation, Answer answer, Read atNumber,
                                   quint64 number);
    // The answer two members of different operators agree on (the selected one's alone
    // when the check is off or no other operator answers).
    QCoro::Task<QByteArray> agreed(Read read);
    // The answers of the selected member and up to two of other operators.
    QCoro::Task<QList<QByteArray>> everyAnswer(Read read);
    // What a read without a quorum throws: the budget's refusal when it passed a member over.
    [[noreturn]] static void refuse(const Consultation &consultation);
    void setSingleNodeWord(bool single);

    ClientFactory m_clientFactory;
    Members m_members;
    QString m_selectedUrl;
    bool m_checkEnabled = true;
    bool m_singleNodeWord = false;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    int m_requestBudget = rpc::requestBudget;
    std::chrono::milliseconds m_budgetWindow = rpc::requestBudgetWindow;
    // By endpoint URL, kept while endpoints leave the list and come back.
    QHash<QString, RequestWindow> m_windows;
};

} // namespace yemaro
