// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

// Carries only the deploy-time surface of the game contract (constructor and the getters the
// deploy command reads back), so the deploy rehearsal does not depend on the game rules.
contract StandInGame {
    address public owner;
    address public s_vrfCoordinator;
    bytes32 public keyHash;
    uint256 public subscriptionId;
    uint16 public requestConfirmations;
    uint32 public callbackGasLimit;

    constructor(address coordinator, bytes32 keyHash_, uint256 subscriptionId_, uint16 requestConfirmations_,
                uint32 callbackGasLimit_) {
        require(coordinator != address(0), "coordinator");
        owner = msg.sender;
        s_vrfCoordinator = coordinator;
        keyHash = keyHash_;
        subscriptionId = subscriptionId_;
        requestConfirmations = requestConfirmations_;
        callbackGasLimit = callbackGasLimit_;
    }

    function precioNido(uint256 nido) external pure returns (uint256) {
        require(nido >= 1 && nido <= 3, "nido");
        return [uint256(0.01 ether), 0.05 ether, 0.1 ether][nido - 1];
    }
}
