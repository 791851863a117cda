// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

/// @title A losing player's try at throwing a draw away.
/// @notice Test contract. The coordinator takes an answer from anyone who holds its proof,
/// and a pending answer can be read before it is mined. This contract delivers such an
/// answer from inside the game's own `retirar`: it holds a small credit in the game (an
/// entry paid and refunded), and when the game pays it out, its `receive` hands the
/// coordinator the answer while the game's reentrancy guard is held. A game that drops an
/// answer it gets at such a moment lets a loser turn any draw into a refund.
contract VetoDesdeRetiro {
    address private immutable _dueno;
    address private _coordinador;
    bytes private _respuesta;
    /// Answers the coordinator took from here.
    uint256 public entregas;

    constructor() {
        _dueno = msg.sender;
    }

    /// Any call of the owner's, made by this contract: paying an entry, refunding it,
    /// withdrawing the credit. Reverts with the callee's reason.
    function ejecutar(address destino, uint256 valor, bytes calldata datos) external payable returns (bytes memory) {
        require(msg.sender == _dueno, "Solo el dueno");
        (bool ok, bytes memory salida) = destino.call{value: valor}(datos);
        if (!ok) {
            assembly ("memory-safe") {
                revert(add(salida, 0x20), mload(salida))
            }
        }
        return salida;
    }

    /// The answer to deliver at the next payment received.
    function armar(address coordinador, bytes calldata respuesta) external {
        require(msg.sender == _dueno, "Solo el dueno");
        _coordinador = coordinador;
        _respuesta = respuesta;
    }

    receive() external payable {
        if (_respuesta.length == 0) return;
        bytes memory respuesta = _respuesta;
        delete _respuesta;
        (bool ok,) = _coordinador.call(respuesta);
        if (ok) ++entregas;
    }
}
