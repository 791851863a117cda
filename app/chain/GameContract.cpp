#include "chain/GameContract.h"

#include "BuildSettings.h"
#include "eth/ContractHandle.h"
#include "shell/ShellTexts.h"

#include <stdexcept>

namespace yemaro::game {

namespace {

// The highest number each of the contract's enums has a name for.
constexpr int kUltimoEstado = int(EstadoRonda::PorLiquidar);
constexpr int kUltimoMotivo = int(MotivoAnulacion::SorteoNoSolicitado);

} // namespace

QString contractAddress()
{
    return build::text(build::gameContractAddress);
}

eth::ContractHandle loadContract()
{
    // Read and parsed once: a handle is made per call and per log, and the asset never
    // changes while the program runs. A failed read throws here and is tried again next time.
    static const eth::ContractHandle game = [] {
        const QString abi = ShellTexts::asset(QStringLiteral("contract_abi.json"));
        if (abi.isEmpty())
            throw std::runtime_error("no se pudo leer el ABI del contrato");
        return eth::ContractHandle(contractAddress(), abi);
    }();
    return game;
}

std::optional<EstadoRonda> estadoRondaDe(const eth::Uint256 &valor)
{
    if (valor > eth::Uint256(kUltimoEstado))
        return std::nullopt;
    return EstadoRonda(valor.convert_to<int>());
}

std::optional<MotivoAnulacion> motivoAnulacionDe(const eth::Uint256 &valor)
{
    if (valor > eth::Uint256(kUltimoMotivo))
        return std::nullopt;
    return MotivoAnulacion(valor.convert_to<int>());
}

bool rondaTerminada(EstadoRonda estado)
{
    return estado == EstadoRonda::Pagada || estado == EstadoRonda::Anulada;
}

bool anulacionSinSorteo(MotivoAnulacion motivo)
{
    return motivo != MotivoAnulacion::Ninguno && motivo != MotivoAnulacion::GanadorRechazaPago;
}

} // namespace yemaro::game
