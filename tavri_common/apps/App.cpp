#include "tavri_common/apps/App.h"

#include <iostream>

namespace TR::Apps
{
namespace
{
    /** A crash leaves a line and the stack behind, for whoever reads the log. */
    void reportCrash (void* signal)
    {
        std::cout << "Tavri stopped on signal " << (int) (juce::pointer_sized_int) signal << std::endl;
        std::cerr << juce::SystemStats::getStackBacktrace() << std::endl;
    }
} // namespace

App::~App() = default;

const juce::String App::getApplicationName() { return "Tavri"; }
const juce::String App::getApplicationVersion() { return TAVRI_VERSION; }

void App::initialise (const juce::String&)
{
    juce::SystemStats::setApplicationCrashHandler (reportCrash);

    quitSignals = std::make_unique<Linux::QuitSignals> ([this] (int signalNumber)
    {
        std::cout << "Received " << Linux::QuitSignals::nameOf (signalNumber) << ": closing" << std::endl;
        systemRequestedQuit();
    });

    init();
}
} // namespace TR::Apps
