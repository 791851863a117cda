// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

interface IJuegoRetiro {
    function retirar(address payable destino) external;
}

/// @title An account that tries to re-enter the game when paid.
/// @notice Test delegate (EIP-7702, like RechazaPagos): whenever the game pays it, it calls
/// the game's `retirar` back from inside the payment and counts the calls that went
/// through. It accepts the payment either way.
contract ReceptorMalicioso {
    uint256 public reentradas;

    receive() external payable {
        (bool ok,) = msg.sender.call(abi.encodeCall(IJuegoRetiro.retirar, (payable(address(this)))));
        if (ok) ++reentradas;
    }
}
