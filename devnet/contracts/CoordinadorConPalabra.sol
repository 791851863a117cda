// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

import {VRFCoordinatorV2_5Mock} from "@chainlink/contracts/src/v0.8/vrf/mocks/VRFCoordinatorV2_5Mock.sol";

/// @title Chainlink's coordinator mock with the settings the game reads.
/// @notice For the tests and devnet modes that must choose a draw's word (a given player
/// wins, a given place is drawn): the mock answers with any word it is told. The game
/// refuses a coordinator without gas lanes or a gas maximum, so this one has them, set by
/// its owner. Nothing about gas, billing or who may answer is shown by it; that is what
/// Chainlink's real coordinator is deployed for.
contract CoordinadorConPalabra is VRFCoordinatorV2_5Mock {
    struct ProvingKey {
        bool exists;
        uint64 maxGas;
    }

    mapping(bytes32 keyHash => ProvingKey) public s_provingKeys;

    constructor(uint96 baseFee, uint96 gasPrice, int256 weiPerUnitLink)
        VRFCoordinatorV2_5Mock(baseFee, gasPrice, weiPerUnitLink)
    {}

    function registrarClave(bytes32 keyHash, uint64 maxGas) external onlyOwner {
        s_provingKeys[keyHash] = ProvingKey({exists: true, maxGas: maxGas});
    }

    function fijarLimites(uint16 minimumRequestConfirmations, uint32 maxGasLimit) external onlyOwner {
        s_config.minimumRequestConfirmations = minimumRequestConfirmations;
        s_config.maxGasLimit = maxGasLimit;
    }
}
