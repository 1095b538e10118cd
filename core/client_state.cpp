#include "core/client_state.h"

namespace px {

ClientState& state()
{
    static ClientState s;
    return s;
}

}   // namespace px
