// What the multiplay module shows of itself besides its commands: the sizes
// of its message buffers, for tests of their growth.
#pragma once

#include <cstddef>

namespace tarn::multiplay {

std::size_t sendBufferBytes();
std::size_t recvBufferBytes();
// The bytes handed to the session by the last SendNetMsg.
std::size_t lastSentBytes();

}  // namespace tarn::multiplay
