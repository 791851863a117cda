// Decoding event logs: every event of the game contract and events of richer types, with
// the topics and data a node hands over.

#include "FuzzTarget.h"
#include "GameContract.h"

#include "eth/AbiError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<const eth::AbiEvent*> events;
    for (const auto* contract : {&fuzz::gameContract(), &fuzz::variedContract()})
        for (const eth::AbiEvent& e : contract->events())
            events << &e;

    fuzz::Input in(data, size);
    const eth::AbiEvent& event = *events[in.byte() % events.size()];
    const quint8 shape = in.byte();
    eth::EventLog log;
    // Mostly the event's own signature topic, or the decoder would stop at the first check.
    if (!event.isAnonymous() && (shape & 0x80) == 0)
        log.topics << event.topic();
    for (int i = 0; i < (shape & 0x07); ++i)
        log.topics << in.bytes(32).leftJustified(32, '\0');
    log.data = in.rest();

    QList<eth::AbiValue> values;
    try {
        values = event.decodeLog(log);
    } catch (const eth::AbiError&) {
        return 0;
    }
    FUZZ_CHECK(values.size() == event.inputs().size());
    return 0;
}
