// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

import {VRFV2PlusClient} from "@chainlink/contracts/src/v0.8/vrf/dev/libraries/VRFV2PlusClient.sol";

interface IConsumidorVrf {
    function rawFulfillRandomWords(uint256 requestId, uint256[] calldata randomWords) external;
}

/// @title A coordinator that answers out of turn.
/// @notice Test stand-in for a coordinator the owner sets: inside the game's request it
/// answers at once, re-entering the game, and it can answer any request id it is told,
/// including ones made to another coordinator. Records whether the re-entry went through.
contract CoordinadorMalicioso {
    uint256 public ultimaSolicitud;
    bool public reentradaAceptada;

    function requestRandomWords(VRFV2PlusClient.RandomWordsRequest calldata) external returns (uint256 id) {
        id = ++ultimaSolicitud + 1000;
        uint256[] memory palabras = new uint256[](1);
        (bool ok,) = msg.sender.call(abi.encodeCall(IConsumidorVrf.rawFulfillRandomWords, (id, palabras)));
        reentradaAceptada = ok;
    }

    function responder(address juego, uint256 id, uint256 palabra) external {
        uint256[] memory palabras = new uint256[](1);
        palabras[0] = palabra;
        IConsumidorVrf(juego).rawFulfillRandomWords(id, palabras);
    }
}
