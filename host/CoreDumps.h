#pragma once

// Keeps the process from ever writing a core dump: the memory of a running program holds the
// recovery phrase and the private key once the wallet is open, and a dump would put them on
// disk, outside the key chain. On Linux it also marks the process not dumpable, which keeps
// other processes of the same user from reading its memory. True when every step took.
bool disableCoreDumps();
