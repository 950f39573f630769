#include "tavri_common/apps/App.h"

namespace TR::Apps
{
const juce::String App::getApplicationName() { return "Tavri"; }
const juce::String App::getApplicationVersion() { return "0.1.0"; }

void App::initialise (const juce::String&)
{
    init();
}
} // namespace TR::Apps
