#include "app/fontwarmup.h"

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <system_error>

namespace velkor::app {

FontWarmup::FontWarmup()
{
    try {
        m_thread = std::thread([] {
            FcInit();
            // The thread's own malloc arena keeps what reading the files
            // used and freed; hand it back.
            malloc_trim(0);
        });
    } catch (const std::system_error&) {
        // No thread to spare: Qt reads the configuration itself, as it would.
    }
}

FontWarmup::~FontWarmup()
{
    wait();
}

void FontWarmup::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace velkor::app
