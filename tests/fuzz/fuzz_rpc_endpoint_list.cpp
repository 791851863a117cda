// The endpoint list as it comes back from the preferences: one stored text per line, read,
// cleaned, and written back; and the checks an endpoint of that list goes through.

#include "FuzzTarget.h"

#include "chain/RpcEndpoints.h"

#include <QSet>

using namespace yemaro::rpc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList texts = fuzz::text(data, size).split(u'\n');
    const QList<RpcEndpoint> loaded = fromStoredList(texts);
    FUZZ_CHECK(loaded.size() <= texts.size());

    const QList<RpcEndpoint> cleaned = eliminarRpcDuplicados(loaded);
    QSet<QString> seen;
    for (const RpcEndpoint& entry : cleaned) {
        FUZZ_CHECK(!entry.url.isEmpty() && !entry.chainId.isEmpty());
        FUZZ_CHECK(!seen.contains(entry.url));
        seen.insert(entry.url);
        isUsableRpcUrl(entry.url);
        chainIdOrDefault(entry.chainId);
        checkNewRpc(entry.url, entry.chainId, cleaned);
    }
    // What is written back reads as the same list.
    FUZZ_CHECK(fromStoredList(toStoredList(cleaned)) == cleaned);
    return 0;
}
