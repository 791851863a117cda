# Sourced by the operator's commands (scripts/deploy, scripts/operate): what they read of
# Chainlink's VRFCoordinatorV2_5 (with its SubscriptionAPI), and what one request in flight
# needs of the subscription. Needs network.sh's call and call_values, and wei.sh.

# The coordinator's own gas per answer besides the callback and its configured
# gasAfterPaymentCalculation: verifying the proof, loading the request's commitment and
# lane, calling the consumer with exact gas and billing, all billed like the callback's gas.
# On the devnet's VRFCoordinatorV2_5 answering with real proofs it came to 52 721 to 80 498
# over twelve answers: hash-to-curve takes another round of about 5 530 gas half the time,
# so 150 000 leaves room for seventeen more (see "Funding the draws" in README.md).
vrf_verification_gas=150000
# What Chainlink's node itself sets aside per request before it sends an answer
# (EstimateFeeWei: the lane's maximum gas price × (callback gas limit + GasProofVerification),
# GasProofVerification being 200 000), premium left out.
vrf_node_proof_gas=200000

# vrf_read_config COORDINATOR: its s_config(). Sets vrf_min_confirmations, vrf_max_gas,
# vrf_gas_after_payment, vrf_flat_fee_native_ppm and vrf_native_premium. Fails when the
# contract has no such configuration (it is no VRF v2.5 coordinator).
vrf_read_config() {
  local values
  values=$(call_values "$1" 's_config()(uint16,uint32,bool,uint32,uint32,uint32,uint32,uint8,uint8)') || return 1
  {
    read -r vrf_min_confirmations
    read -r vrf_max_gas
    read -r _
    read -r _
    read -r vrf_gas_after_payment
    read -r vrf_flat_fee_native_ppm
    read -r _
    read -r vrf_native_premium
  } <<<"$values"
  whole_numbers vrf_min_confirmations vrf_max_gas vrf_gas_after_payment vrf_flat_fee_native_ppm vrf_native_premium
}

# vrf_read_lane COORDINATOR KEY_HASH: its s_provingKeys(keyHash). Sets vrf_lane_exists
# (true or false) and vrf_lane_price (the lane's maximum gas price in wei). Fails when the
# coordinator has no proving keys to ask.
vrf_read_lane() {
  local values
  values=$(call_values "$1" 's_provingKeys(bytes32)(bool,uint64)' "$2") || return 1
  { read -r vrf_lane_exists; read -r vrf_lane_price; } <<<"$values"
  whole_numbers vrf_lane_price
}

# vrf_read_subscription COORDINATOR SUBSCRIPTION_ID: its getSubscription(subId). Sets
# vrf_sub_link (juels), vrf_sub_native (wei), vrf_sub_requests (answered so far),
# vrf_sub_owner and vrf_sub_consumers (one lower-case address a line). Fails when there is
# no such subscription.
vrf_read_subscription() {
  local values consumers
  values=$(call_values "$1" 'getSubscription(uint256)(uint96,uint96,uint64,address,address[])' "$2") || return 1
  {
    read -r vrf_sub_link
    read -r vrf_sub_native
    read -r vrf_sub_requests
    read -r vrf_sub_owner
    read -r consumers
  } <<<"$values"
  whole_numbers vrf_sub_link vrf_sub_native vrf_sub_requests || return 1
  vrf_sub_consumers=$(tr -d '[] ' <<<"$consumers" | tr ',' '\n')
}

# vrf_request_need CALLBACK_GAS_LIMIT: the most one request in flight can take of the
# subscription's BNB, from the lane and configuration read last (vrf_read_lane,
# vrf_read_config). The game asks with nativePayment, so the coordinator bills in BNB
# (_calculatePaymentAmountNative): gas price × (gasAfterPaymentCalculation + the gas spent
# from the start of fulfillRandomWords to the bill) × (100 + nativePremiumPercentage) / 100,
# plus fulfillmentFlatFeeNativePPM × 10^12 wei. At worst the gas price is the lane's maximum
# (a higher one is refused) and the callback burns its whole limit. Chainlink's node also
# sends nothing while the balance, less what its requests in flight hold, is below its own
# reserve for one more; the need is whichever is larger.
vrf_request_need() {
  local gas billed flat reserve
  gas=$(wei sum "$1" "$vrf_gas_after_payment" "$vrf_verification_gas")
  billed=$(wei div "$(wei mul "$vrf_lane_price" "$gas" "$(wei sum 100 "$vrf_native_premium")")" 100)
  flat=$(wei mul "$vrf_flat_fee_native_ppm" 1000000000000)
  reserve=$(wei mul "$vrf_lane_price" "$(wei sum "$1" "$vrf_node_proof_gas")")
  wei max "$(wei sum "$billed" "$flat")" "$reserve"
}

# vrf_need_rule CALLBACK_GAS_LIMIT: how vrf_request_need came to its figure, for people.
vrf_need_rule() {
  echo "$("$cast" to-unit "$vrf_lane_price" gwei) gwei lane × ($1 callback + $vrf_gas_after_payment + $vrf_verification_gas" \
    "coordinator gas) × $((100 + vrf_native_premium)) % + $vrf_flat_fee_native_ppm ppm flat fee"
}
