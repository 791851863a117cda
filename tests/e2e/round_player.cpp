// The player's side of a round on its own: the program's window driven through a round
// against the node the command line names, as tst_round runs it in its child process.
// Built without the devnet runner, it is what the deploy rehearsal plays with in its
// chain-97 client tree.
//   round_player --play --node URL --service NAME --report PATH [--resume | ...]
#include "RoundDriver.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = e2e::playIfRoundProcess(argc, argv))
        return *status;
    std::fprintf(stderr, "usage: round_player --play --node URL --service NAME --report PATH "
                         "[--count-requests] [--payment-only | --until-incubator | --resume]\n");
    return 2;
}
