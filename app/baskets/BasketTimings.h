#pragma once

#include <chrono>

namespace yemaro {

// The pacing of the node: production values; tests shorten them.
struct BasketTimings
{
    std::chrono::milliseconds balanceRefresh{60'000};
    std::chrono::milliseconds estadoCanasta{1'000};     // status dialog before the question
    std::chrono::milliseconds antesDeEnviar{5'000};
    std::chrono::milliseconds plazoRecibo{30'000};
    std::chrono::milliseconds intervaloRecibo{3'000};
    std::chrono::milliseconds plazoNumero{30'000};
    std::chrono::milliseconds intervaloNumero{5'000};
};

} // namespace yemaro
