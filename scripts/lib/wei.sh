# Sourced by the operator's commands: sums over amounts in wei, which outgrow the shell's
# 64 bits (a subscription of 1000 BNB is 10^21 wei). The numbers reach node as arguments of
# a fixed program, never as code, and anything but a whole number is refused. The caller
# defines die MESSAGE.

# wei OPERATION NUMBER...: prints the result.
#   sum N...         N1 + N2 + ...
#   mul N...         N1 × N2 × ...
#   div A B          A / B, rounded down
#   max N...         the largest
#   sub A B          A - B (may be negative)
wei() {
  local n
  for n in "${@:2}"; do
    [[ $n =~ ^[0-9]+$ ]] || die "not a whole number of wei: '$n'"
  done
  node -e '
    const [operation, ...numbers] = process.argv.slice(1);
    const n = numbers.map(BigInt);
    const result = {
      sum: () => n.reduce((a, b) => a + b, 0n),
      mul: () => n.reduce((a, b) => a * b, 1n),
      div: () => n[0] / n[1],
      max: () => n.reduce((a, b) => (a > b ? a : b)),
      sub: () => n[0] - n[1],
    }[operation];
    if (!result) { console.error("wei: unknown operation " + operation); process.exit(2); }
    console.log(result().toString());
  ' "$@"
}

# wei_less_than A B: whether A < B, for decimal strings of any size.
wei_less_than() {
  ((${#1} != ${#2})) && { ((${#1} < ${#2})); return; }
  [[ $1 < $2 ]]
}

# whole_numbers NAME...: whether each named variable holds a whole number. What a node or
# a contract returns goes into sums and comparisons; only digits may.
whole_numbers() {
  local name
  for name in "$@"; do
    [[ ${!name} =~ ^[0-9]+$ ]] || return 1
  done
}

# bnb WEI: the amount in BNB for people to read, without trailing zeros (0.1, not
# 0.100000000000000000).
bnb() {
  "$cast" to-unit "$1" ether | sed -E 's/(\.[0-9]*[1-9])0+$/\1/; s/\.0+$//'
}
