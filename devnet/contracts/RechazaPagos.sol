// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

/// @title An account that refuses every payment.
/// @notice Used as the delegate of an EIP-7702 delegation (code 0xef0100 followed by this
/// contract's address) so that an ordinary account keeps sending transactions but
/// reverts whenever value is sent to it; that makes the failed-prize path of a draw
/// reproducible on the local chain.
contract RechazaPagos {
    receive() external payable {
        revert("Pagos rechazados");
    }

    fallback() external payable {
        revert("Pagos rechazados");
    }
}
