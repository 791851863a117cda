// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

/// @title An account that burns every gas unit it is given and then fails.
/// @notice Test delegate (EIP-7702, like RechazaPagos): the most a receiver can cost a
/// payout. Whatever is sent to it uses up the whole allowance and reverts.
contract QuemaGas {
    uint256 private _vueltas;

    receive() external payable {
        while (true) {
            ++_vueltas;
        }
    }
}
