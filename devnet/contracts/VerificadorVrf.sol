// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

import {VRF} from "@chainlink/contracts/src/v0.8/vrf/VRF.sol";

/// @title Chainlink's VRF proof check, callable on its own.
/// @notice Test harness: the devnet's prover is checked against the very verifier the
/// VRF v2.5 coordinator inherits, without a coordinator, a subscription or a request around
/// it. The seed handling and the words copy the coordinator's own lines.
contract VerificadorVrf is VRF {
    /// @notice The proof's output for the seed the VRF sees; reverts when the proof is invalid.
    function verificar(Proof calldata proof, uint256 seed) external view returns (uint256) {
        return _randomValueFromVRFProof(proof, seed);
    }

    /// @notice As the coordinator checks an answer: proof.seed is the request's pre-seed and
    /// the VRF sees it mixed with the hash of the request's block.
    function verificarConBloque(Proof calldata proof, bytes32 blockHash) external view returns (uint256) {
        uint256 actualSeed = uint256(keccak256(abi.encodePacked(proof.seed, blockHash)));
        return _randomValueFromVRFProof(proof, actualSeed);
    }

    /// @notice The coordinator's hashOfKey.
    function hashDeClave(uint256[2] calldata publicKey) external pure returns (bytes32) {
        return keccak256(abi.encode(publicKey));
    }

    /// @notice Word i of an answer, as the coordinator hands the words to the consumer.
    function palabra(uint256 randomness, uint256 i) external pure returns (uint256) {
        return uint256(keccak256(abi.encode(randomness, i)));
    }
}
