// Decoding the results of eth_call: every function of the game contract, and functions of
// richer types. Whatever decodes must encode back to data that decodes to the same values.

#include "FuzzTarget.h"
#include "GameContract.h"

#include "eth/AbiCodec.h"
#include "eth/AbiError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<const eth::AbiFunction*> functions;
    for (const auto* contract : {&fuzz::gameContract(), &fuzz::variedContract()})
        for (const eth::AbiFunction& f : contract->functions())
            if (!f.outputs().isEmpty())
                functions << &f;

    fuzz::Input in(data, size);
    const eth::AbiFunction& function = *functions[in.byte() % functions.size()];
    const QByteArray output = in.rest();
    QList<eth::AbiValue> values;
    try {
        values = function.decodeOutputs(output);
    } catch (const eth::AbiError&) {
        return 0;
    }
    FUZZ_CHECK(values.size() == function.outputs().size());
    QList<eth::AbiType> types;
    for (const eth::AbiParam& p : function.outputs())
        types << p.type;
    const QByteArray again = eth::abi::encode(types, values);
    FUZZ_CHECK(eth::abi::decode(types, again) == values);
    return 0;
}
