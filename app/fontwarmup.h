#pragma once

#include <thread>

namespace velkor::app {

// Reads the system's font configuration on a thread of its own while the
// program starts. Qt reads it when the first text is laid out, and it is a
// third of the start-up; by then it is there. The thread touches nothing but
// the font library, and it has ended when wait() returns.
class FontWarmup
{
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // Call before the first widget that shows text: two threads reading the
    // configuration at once would each read all of it.
    void wait();

private:
    std::thread m_thread;
};

} // namespace velkor::app
