// The stored "paymentHashes" entry of the key chain: a JSON object of nest numbers holding
// arrays of hash texts. What reads must write back to a text that reads the same.

#include "FuzzTarget.h"

#include "wallet/WalletVault.h"

using namespace yemaro::wallet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<PaymentHashes> hashes = parsePaymentHashes(fuzz::text(data, size));
    if (!hashes)
        return 0;
    const std::optional<PaymentHashes> again = parsePaymentHashes(serializePaymentHashes(*hashes));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *hashes);
    return 0;
}
