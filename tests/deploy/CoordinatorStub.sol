// SPDX-License-Identifier: MIT
pragma solidity 0.8.30;

/// The read side of Chainlink's VRFCoordinatorV2_5 (and its SubscriptionAPI) as
/// scripts/deploy reads it before sending, with the same signatures: the configuration, the
/// proving keys, the request confirmations' ceiling and the subscriptions. The deploy tests
/// set it to bounds and balances Chainlink's own coordinator, configured as the published
/// settings say, never reaches: a minimum above 3 confirmations, a gas maximum below
/// 2 500 000, a full subscription, a lane without premium. Compiled by the test itself; it
/// answers no draw.
contract CoordinatorStub {
    struct Config {
        uint16 minimumRequestConfirmations;
        uint32 maxGasLimit;
        bool reentrancyLock;
        uint32 stalenessSeconds;
        uint32 gasAfterPaymentCalculation;
        uint32 fulfillmentFlatFeeNativePPM;
        uint32 fulfillmentFlatFeeLinkDiscountPPM;
        uint8 nativePremiumPercentage;
        uint8 linkPremiumPercentage;
    }

    struct ProvingKey {
        bool exists;
        uint64 maxGas;
    }

    struct Subscription {
        address owner;
        uint96 nativeBalance;
        address[] consumers;
    }

    error InvalidSubscription();

    uint16 public constant MAX_REQUEST_CONFIRMATIONS = 200;
    uint16 public constant MAX_CONSUMERS = 100;

    Config public s_config;
    mapping(bytes32 => ProvingKey) public s_provingKeys;
    mapping(uint256 => Subscription) private _subscriptions;

    /// One gas lane (keyHash, paying up to maxGasPrice wei) and the coordinator's bounds.
    constructor(uint16 minimumRequestConfirmations, uint32 maxGasLimit, bytes32 keyHash, uint64 maxGasPrice) {
        s_config.minimumRequestConfirmations = minimumRequestConfirmations;
        s_config.maxGasLimit = maxGasLimit;
        s_provingKeys[keyHash] = ProvingKey({exists: true, maxGas: maxGasPrice});
    }

    /// A subscription `subId` of the caller's with `consumerCount` consumers already, holding
    /// `nativeBalance` wei.
    function addSubscription(uint256 subId, uint256 consumerCount, uint96 nativeBalance) external {
        Subscription storage subscription = _subscriptions[subId];
        subscription.owner = msg.sender;
        subscription.nativeBalance = nativeBalance;
        for (uint256 i = 0; i < consumerCount; ++i) {
            subscription.consumers.push(address(uint160(0x1000 + i)));
        }
    }

    function getSubscription(uint256 subId)
        external
        view
        returns (uint96 balance, uint96 nativeBalance, uint64 reqCount, address subOwner, address[] memory consumers)
    {
        Subscription storage subscription = _subscriptions[subId];
        if (subscription.owner == address(0)) revert InvalidSubscription();
        return (0, subscription.nativeBalance, 0, subscription.owner, subscription.consumers);
    }
}
