// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

/// Receives the answer to a randomness request.
interface IVrfConsumer {
    function rawFulfillRandomWords(uint256 requestId, uint256[] calldata randomWords) external;
}

/// @title Randomness oracle for the local chain.
/// @notice Plays the part of a VRF coordinator: a consumer asks for a random word and an
/// off-chain operator answers some blocks later. The answer is pushed to the consumer in
/// the operator's transaction, so a failing consumer makes the whole answer revert and the
/// request stays open to be answered again.
contract VrfOracle {
    struct Request {
        address consumer;
        uint64 blockNumber;
        bool pending;
    }

    /// The only account that may answer requests.
    address public immutable operator;
    /// Id of the newest request; ids start at 1, so 0 never names a request.
    uint256 public lastRequestId;
    mapping(uint256 requestId => Request) public requests;

    event RandomWordsRequested(uint256 indexed requestId, address indexed consumer, uint256 blockNumber);
    event RandomWordsFulfilled(uint256 indexed requestId, address indexed consumer, uint256 randomWord);

    constructor() {
        operator = msg.sender;
    }

    /// Opens a request for one random word on behalf of the calling contract.
    function requestRandomWords() external returns (uint256 requestId) {
        requestId = ++lastRequestId;
        requests[requestId] = Request({consumer: msg.sender, blockNumber: uint64(block.number), pending: true});
        emit RandomWordsRequested(requestId, msg.sender, block.number);
    }

    /// Answers an open request with `randomWord` and delivers it to its consumer.
    function fulfillRandomWords(uint256 requestId, uint256 randomWord) external {
        require(msg.sender == operator, "Solo el operador");
        Request storage request = requests[requestId];
        require(request.pending, "Solicitud no pendiente");
        require(block.number > request.blockNumber, "Solicitud en el mismo bloque");
        request.pending = false;
        address consumer = request.consumer;
        emit RandomWordsFulfilled(requestId, consumer, randomWord);

        uint256[] memory words = new uint256[](1);
        words[0] = randomWord;
        IVrfConsumer(consumer).rawFulfillRandomWords(requestId, words);
    }

    function isPending(uint256 requestId) external view returns (bool) {
        return requests[requestId].pending;
    }
}
