// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

interface IConsumidorVrf {
    function rawFulfillRandomWords(uint256 requestId, uint256[] calldata randomWords) external;
}

/// @title A coordinator that answers requests it was never sent.
/// @notice Test stand-in for a coordinator other than the one the game was deployed with:
/// it answers any request id it is told, with the word it is told.
contract CoordinadorMalicioso {
    function responder(address juego, uint256 id, uint256 palabra) external {
        uint256[] memory palabras = new uint256[](1);
        palabras[0] = palabra;
        IConsumidorVrf(juego).rawFulfillRandomWords(id, palabras);
    }
}
