// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

// A small contract for the chain client's tests: a view, a payable call that emits an
// event and can revert with a reason, and a call that echoes dynamic values.
contract Probe {
    event Registrado(address indexed quien, uint256 indexed nido, bytes32 hash, string nota);

    uint256 public contador;
    mapping(bytes32 => bool) public usados;

    function registrar(uint256 nido, bytes32 hash, string calldata nota) external payable {
        require(!usados[hash], "Hash ya utilizado");
        usados[hash] = true;
        contador += 1;
        emit Registrado(msg.sender, nido, hash, nota);
    }

    function eco(string calldata texto, bytes calldata datos, address[] calldata lista)
        external
        pure
        returns (string memory, bytes memory, address[] memory, uint256)
    {
        return (texto, datos, lista, lista.length);
    }
}
