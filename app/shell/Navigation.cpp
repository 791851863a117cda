#include "shell/Navigation.h"

namespace yemaro {

void Navigation::requestBack()
{
    // Fire and forget: the coroutine carries on by itself once started.
    [](Navigation *self) -> QCoro::Task<> { co_await self->back(); }(this);
}

} // namespace yemaro
